// Whether the document the SRI holds under a number is this very document:
// the candidate key proven against the number, the authorised XML against
// the key, and its amounts, buyer and lines against what was sent.
#include <array>
#include <cstdint>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::invoice_recovery {

namespace {

// Returns a copy, and null both for a missing key and for something that is not an object, so the
// comparisons below cannot tell an absent field from an explicit null.
json::Json member_of(const json::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? json::Json(nullptr) : *found;
}

std::string reference_text(const json::Json& object, const char* key) {
  const json::Json value = member_of(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Drops inner spaces as well as outer ones: " 17 123 " becomes "17123".
std::string without_spaces(std::string_view text) {
  std::string out;
  for (std::string_view piece : text::split_unicode_space(text)) out += piece;
  return out;
}

// An optional "+", digits only, no overflow.
std::optional<std::uint64_t> unsigned_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Tested after the sign is removed, so a lone "+" gives none just like empty text.
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    // 18446744073709551615 still fits; with a last digit of 6 the addition overflows and the
    // result is none rather than a wrapped count.
    if (__builtin_mul_overflow(n, 10u, &n) || __builtin_add_overflow(n, static_cast<unsigned>(ch - '0'), &n)) {
      return std::nullopt;
    }
  }
  return n;
}

// What the authorised XML says about the document, once it is proven to
// carry the candidate key's number.
struct XmlDocument {
  // The amounts are kept in canonical form, ready to compare as text; the buyer is kept as written
  // and loses its spaces only when compared. The discount stays none for a credit note.
  std::string total;
  std::string buyer;
  std::string subtotal;
  std::optional<std::string> discount;
  std::uint64_t details = 0;
};

// Any missing, unreadable or contradicting value gives none, which the caller reports as
// inconclusive. The key is cut at fixed positions, so it must have passed
// access_key_matches_identity first.
std::optional<XmlDocument> proven_xml_document(const AuthorisedXmlValues& values, std::string_view key,
                                               bool invoice) {
  const std::string info = invoice ? "infoFactura" : "infoNotaCredito";
  auto value = [&](const std::string& name) -> const std::string* {
    auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
  };
  auto amount = [&](const std::string& name) -> std::optional<std::string> {
    const std::string* v = value(name);
    return v == nullptr ? std::nullopt : canonical_amount(*v);
  };
  XmlDocument doc;
  const auto total = amount(info + (invoice ? "/importeTotal" : "/valorModificacion"));
  if (!total) return std::nullopt;
  doc.total = *total;
  const std::string* buyer = value(info + "/identificacionComprador");
  // A blank buyer is refused here; otherwise it would equal a reference that has no buyer.
  if (buyer == nullptr || text::trim_unicode_space(*buyer).empty()) return std::nullopt;
  doc.buyer = *buyer;
  struct KeyPart { const char* name; std::size_t from; std::size_t size; };
  // These three must be present and equal to their digits of the key. They are compared as text,
  // so leading zeros count: "000000123" matches a key holding those nine digits, "123" does not.
  for (const KeyPart part : {KeyPart{"estab", 24, 3}, KeyPart{"ptoEmi", 27, 3}, KeyPart{"secuencial", 30, 9}}) {
    const std::string* v = value(std::string("infoTributaria/") + part.name);
    if (v == nullptr || text::trim_unicode_space(*v).empty()) return std::nullopt;
    if (without_spaces(*v) != key.substr(part.from, part.size)) return std::nullopt;
  }
  // These may be absent, but a value that is present must agree with the key; an empty one counts
  // as a contradiction.
  for (const KeyPart part : {KeyPart{"claveAcceso", 0, 49}, KeyPart{"codDoc", 8, 2}, KeyPart{"ruc", 10, 13}}) {
    const std::string* v = value(std::string("infoTributaria/") + part.name);
    if (v != nullptr && text::trim_unicode_space(*v) != key.substr(part.from, part.size)) return std::nullopt;
  }
  const auto subtotal = amount(info + "/totalSinImpuestos");
  if (!subtotal) return std::nullopt;
  doc.subtotal = *subtotal;
  if (invoice) {
    doc.discount = amount("infoFactura/totalDescuento");
    if (!doc.discount) return std::nullopt;
  }
  const std::string* details = value("details");
  const auto count = details == nullptr ? std::nullopt : unsigned_count(*details);
  // A document without lines proves nothing, so a zero count is refused like an unreadable one.
  if (!count || *count == 0) return std::nullopt;
  doc.details = *count;
  return doc;
}

// A fingerprint every part of which can be compared.
bool usable_fingerprint(const json::Json& content, bool invoice) {
  // Checked before any comparison, because a missing total or buyer would otherwise look like a
  // difference and could end in OtherDocument.
  auto canonical_text = [&](const char* key) {
    const json::Json v = member_of(content, key);
    return v.is_string() && canonical_amount(v.get_ref<const std::string&>()).has_value();
  };
  const json::Json buyer = member_of(content, "buyer");
  const json::Json details = member_of(content, "details");
  return canonical_text("total") && canonical_text("subtotal") && buyer.is_string() &&
         !without_spaces(buyer.get_ref<const std::string&>()).empty() && details.is_number_integer() &&
         details.get<std::int64_t>() >= 1 && (!invoice || canonical_text("discount"));
}

// Matched exactly, case included. "NO AUTORIZADO" belongs here because the question is whose
// document it is, not whether it was authorised.
constexpr std::array<std::string_view, 5> kAcceptedSriStates = {"RECIBIDA", "EN PROCESO", "PROCESANDOSE",
                                                                "AUTORIZADO", "NO AUTORIZADO"};

}  // namespace

// Proves the candidate key locally, asks for its status, then compares the XML with what was sent.
// Errors mean the question could not be asked or the database failed; an answer that proves
// nothing is Inconclusive. It takes the database lock twice itself, so it is called without it.
Result<PriorKeyResult> recover_prior_access_key(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                                std::string_view local_id, std::string_view base_url,
                                                std::string_view token, const json::Json& identity,
                                                const json::Json& entry) {
  const bool invoice = table == FiscalTable::Sales;
  const json::Json candidate_value = member_of(entry, "clave_acceso");
  if (!candidate_value.is_string()) return Error{std::string(kCannotAskSri)};
  const std::string candidate = candidate_value.get<std::string>();
  {
    // The lock ends with this block, so it is not held during the request below.
    auto g = db.lock();
    const std::string ruc = TRY(load_issuer_ruc(g.conn(), identity));
    if (!access_key_matches_identity(candidate, identity, ruc)) return Error{std::string(kCannotAskSri)};
  }
  const PriorKeyResult inconclusive{PriorKeyFinding::Inconclusive, nullptr};
  const json::Json body{{"ambiente", member_of(identity, "ambiente")},
                        {"clave_acceso", candidate},
                        {"device_id", member_of(identity, "device_id")}};
  json::Json data = TRY(post_status_by_key(base_url, token, body));
  const json::Json answered_key = member_of(data, "clave_acceso");
  // An answer that omits the key is tolerated; one that names another key is not used.
  if (answered_key.is_string() && answered_key.get_ref<const std::string&>() != candidate) return inconclusive;
  const json::Json state = member_of(data, "estado_autorizacion");
  bool accepted = false;
  for (std::string_view s : kAcceptedSriStates) accepted = accepted || (state.is_string() && state.get_ref<const std::string&>() == s);
  if (!accepted) return inconclusive;
  const json::Json xml = member_of(data, "xml_autorizado");
  if (!xml.is_string()) return inconclusive;
  const auto values = read_authorised_xml(xml.get_ref<const std::string&>(), table);
  if (!values) return inconclusive;
  const auto doc = proven_xml_document(*values, candidate, invoice);
  if (!doc) return inconclusive;

  auto g = db.lock();
  const auto stored = TRY(read_recovery_identity(ctx, g.conn(), table, local_id));
  // A stored identity without "content" is treated like none: the reference is then the document's
  // current content, and only total and buyer are compared.
  const bool fingerprinted = stored && stored->is_object() && stored->contains("content");
  json::Json reference;
  if (fingerprinted) {
    if (!usable_fingerprint((*stored)["content"], invoice)) return inconclusive;
    reference = canonical_content((*stored)["content"]);
  } else {
    reference = TRY(load_current_content(ctx, g.conn(), table, local_id));
  }
  const auto reference_total = canonical_amount(reference_text(reference, "total"));
  const bool core_equal = reference_total && *reference_total == doc->total &&
                          without_spaces(doc->buyer) == without_spaces(reference_text(reference, "buyer"));
  if (!core_equal) {
    // Only a fingerprint marked as proven can show that the number belongs to another document.
    // Without that mark the reference itself may be what differs, so the finding stays open.
    if (fingerprinted && member_of(*stored, "content_proven") == json::Json(true)) {
      return PriorKeyResult{PriorKeyFinding::OtherDocument, nullptr};
    }
    return inconclusive;
  }
  // With total and buyer equal, a difference in the remaining parts is inconclusive even for a
  // proven fingerprint.
  if (fingerprinted) {
    const json::Json details = member_of(reference, "details");
    const json::Json xml_discount = doc->discount ? json::Json(*doc->discount) : json::Json(nullptr);
    // For a credit note the XML discount is null, so the reference must have none either. The sign
    // is tested before the cast, which would turn -1 into a huge count.
    const bool rest_equal = member_of(reference, "subtotal") == json::Json(doc->subtotal) &&
                            member_of(reference, "discount") == xml_discount && details.is_number_integer() &&
                            details.get<std::int64_t>() >= 0 &&
                            static_cast<std::uint64_t>(details.get<std::int64_t>()) == doc->details;
    if (!rest_equal) return inconclusive;
  }
  // Written back because the answer may have omitted the key; the flag marks the data as recovered
  // through a prior key.
  data["clave_acceso"] = candidate;
  data["recovered_prior_key"] = true;
  return PriorKeyResult{PriorKeyFinding::Recovered, std::move(data)};
}

}  // namespace mq::invoice_recovery
