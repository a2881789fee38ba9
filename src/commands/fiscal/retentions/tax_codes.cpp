// The catalogue of active withholding tax codes, downloaded from the cloud.
#include <fmt/format.h>

#include "cloud/base_url.hpp"
#include "cloud/document_services.hpp"
#include "cloud/http_client.hpp"
#include "cloud/sync_session.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/retentions/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/lenient.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::retentions {

namespace {

std::string tax_code_text(const json::Json& item, const char* key) {
  return cloud::cloud_text_member(item, key).value_or("");
}

// Accepts the percentage as a number or as decimal text, so 1.75 and "1.75" give the same result.
// A missing key, another type or unreadable text gives 0, and the code is still kept.
double tax_code_percentage(const json::Json& item) {
  const auto it = item.find("percentage");
  if (it == item.end()) return 0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return json::parse_decimal_text(it->get<std::string>()).value_or(0);
  return 0;
}

// Treats a blank text like a missing one, so the caller goes on to its next choice.
std::optional<std::string> said(const json::Json& answer, const char* key) {
  auto text = cloud::cloud_text_member(answer, key);
  if (text && text::trim_unicode_space(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace

std::vector<TaxCodeRow> read_tax_codes(const json::Json& answer) {
  std::vector<TaxCodeRow> rows;
  // The tests run in this order because indexing a const object by an absent key is not allowed in
  // this JSON library; contains has to come before the lookup.
  if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array()) return rows;
  for (const auto& item : answer["data"]) {
    if (!item.is_object()) continue;
    const auto id = item.find("id");
    // Signed and unsigned integers both pass, while 7.5 or "7" leaves the item out.
    if (id == item.end() || !id->is_number_integer()) continue;
    // Without this test an unsigned id above the signed 64-bit maximum would turn negative in the
    // conversion below.
    if (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) continue;
    rows.push_back({id->get<std::int64_t>(), tax_code_text(item, "code"), tax_code_percentage(item),
                    tax_code_text(item, "type"), tax_code_text(item, "name")});
  }
  return rows;
}

// With a blank "error", a "message" of "Sin acceso" and status 403, the text is "Sin acceso
// (403)".
std::string tax_codes_refusal(const json::Json& answer, int status) {
  // This answer names its "error" before its "message".
  const std::string message =
      said(answer, "error").value_or(said(answer, "message").value_or("La nube rechazó la solicitud"));
  return fmt::format("{} ({})", message, status);
}

Result<std::int64_t> sync_tax_codes(db::Database& db) {
  std::string token;
  std::string base;
  cloud::SyncSession session;
  {
    // Token, address and session are read under one lock, so all three describe the same moment.
    // The lock ends with the block and is not held during the request.
    auto g = db.lock();
    auto kept = TRY(auth::read_cloud_access_token(g.conn()));
    if (!kept) return Error{"No hay conexión con la nube para sincronizar códigos."};
    token = std::move(*kept);
    base = TRY(cloud::read_cloud_base_url(g.conn()));
    session = TRY(cloud::load_sync_session(g.conn()));
  }
  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = base + "/Retention/ActiveTaxCodes";
  request.headers.push_back({"Accept", "application/json"});
  request.bearer = cloud::BearerToken{token, base};
  const cloud::HttpResult sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{"Sin conexión con la nube: " + sent.failure().text};
  // Parsing does not throw here. A body that is not JSON becomes an empty object, so a refusal
  // still reports its status, and a 2xx answer simply yields no rows.
  json::Json answer = json::Json::parse(sent->body, nullptr, false);
  if (answer.is_discarded()) answer = json::Json::object();
  if (!sent->is_success()) return Error{tax_codes_refusal(answer, sent->status)};
  const std::vector<TaxCodeRow> rows = read_tax_codes(answer);

  auto g = db.lock();
  db::Conn& c = g.conn();
  // Checked under the same lock that covers the writes and before the first of them, so codes
  // fetched for the earlier session are not stored in the new one.
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  auto tx = TRY(g.begin_immediate());
  const std::string now = time::now_rfc3339();
  std::int64_t written = 0;
  for (const TaxCodeRow& row : rows) {
    TRY(db::execute(c, "Error guardando el código de retención",
                    "INSERT OR REPLACE INTO tax_codes_local (remote_id, code, percentage, type, name, updated_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    row.remote_id, row.code, row.percentage, row.type, row.name, now));
    // Counts rows written, so an id listed twice in the answer counts twice.
    ++written;
  }
  TRY(tx.commit("Error guardando los códigos de impuesto"));
  return written;
}

}  // namespace mq::retentions
