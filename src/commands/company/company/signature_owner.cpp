// Checking, before a signature is saved, that it opens, is in force, holds
// one holder certificate, and belongs to the company (its RUC, or the
// identity card number the RUC begins with).
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "cloud/data_url.hpp"
#include "commands/company/company/operations.hpp"
#include "commands/company/company/pkcs12_store.hpp"
#include "commands/company/company/x509_text.hpp"
#include "core/db/database.hpp"
#include "core/text/utf8.hpp"

namespace mq::company {
namespace {

// Inclusive: a file of exactly 4194304 bytes passes. The refusal text in check_signature_owner
// names this limit too, so the two change together.
constexpr std::size_t kMaxSignatureBytes = 4 * 1024 * 1024;

// Checks the shape only, 13 ASCII digits; no check digit is computed.
bool is_ruc(std::string_view ruc) {
  if (ruc.size() != 13) return false;
  for (char ch : ruc) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// serialNumber attributes of the subject, then the raw value of every
// extension: where Ecuadorian authorities put the holder's RUC or C.I.
void append_identity_texts(X509* cert, std::vector<std::string>& out) {
  const X509_NAME* name = X509_get_subject_name(cert);
  // The search resumes after the last index found, so a subject with several serialNumber
  // attributes yields them all; a negative index ends it.
  for (int i = X509_NAME_get_index_by_NID(name, NID_serialNumber, -1); i >= 0;
       i = X509_NAME_get_index_by_NID(name, NID_serialNumber, i)) {
    if (auto text = detail::plain_string_value(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)))) {
      out.push_back(*text);
    }
  }
  // The value is taken as raw encoded bytes, whatever the extension means. ASCII digits stay
  // readable inside the encoding, which is all identity_numbers needs.
  for (int i = 0; i < X509_get_ext_count(cert); ++i) {
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(cert, i));
    if (data == nullptr) continue;
    out.push_back(text::repair_utf8(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                                                     static_cast<std::size_t>(ASN1_STRING_length(data)))));
  }
}

// Every maximal run of ASCII digits that is 10 or 13 long.
std::vector<std::string> identity_numbers(const std::vector<std::string>& texts) {
  std::vector<std::string> numbers;
  for (const auto& t : texts) {
    std::size_t i = 0;
    while (i < t.size()) {
      if (t[i] < '0' || t[i] > '9') {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
      // The whole run must fit: "1234567890" and "1234567890001" are taken, while the 12 digits
      // "123456789012" give nothing, not even their first 10.
      if (end - i == 10 || end - i == 13) numbers.push_back(t.substr(i, end - i));
      i = end;
    }
  }
  return numbers;
}

}  // namespace

// Answers true on a match, false when the file offers nothing to compare, and an error when the
// signature must be refused. The order of the checks decides which message the user sees.
Result<SignatureOwner> check_signature_owner(db::Database& db, std::string firma, std::string password) {
  std::string ruc;
  {
    // The block ends the read guard before the signature is decoded and opened, so the database is
    // not held during that work.
    auto guard = TRY(db.read());
    auto stmt = guard.conn().prepare("SELECT COALESCE(ruc,'') FROM companies LIMIT 1");
    if (!stmt.ok()) return Error{"No se encontró la identificación de la empresa."};
    auto row = stmt->step();
    if (!row.ok() || !*row) return Error{"No se encontró la identificación de la empresa."};
    // A NULL RUC arrives as an empty string and is refused later by is_ruc, not here.
    ruc = stmt->text(0);
  }
  const auto file = cloud::parse_data_url(firma).bytes;
  const auto now = time::now();
  if (file.empty() || file.size() > kMaxSignatureBytes) {
    return Error{"Selecciona una firma .p12 o .pfx de hasta 4 MB."};
  }

  auto holder = read_signature_certificate(file, password);
  if (auto* failed = std::get_if<SignatureReadError>(&holder)) {
    // Only a wrong password is refused at this point; the other read failures leave the ownership
    // unconfirmed.
    if (failed->kind == SignatureReadFailure::WrongPassword) return Error{"No se pudo abrir la firma con esa clave."};
    return SignatureOwner{false};
  }
  const auto& cert = std::get<SignatureCertificate>(holder);
  // Both ends of the validity period count as in force.
  if (now < cert.not_before || now > cert.not_after) return Error{"La firma no está vigente."};
  if (!is_ruc(ruc)) return Error{"La empresa necesita un RUC válido."};

  // Opened a second time to reach every key entry with its chain, which the count and the identity
  // search below need.
  auto opened = detail::open_pkcs12(file, password);
  if (std::holds_alternative<detail::OpenError>(opened)) return Error{"No se pudo abrir la firma con esa clave."};
  const auto& entries = std::get<std::vector<detail::KeyEntry>>(opened);
  std::vector<std::string> texts;
  for (const auto& entry : entries) {
    if (entry.chain.empty()) continue;
    // Only the front certificate of a chain is searched, so digits in the certificates behind it
    // cannot pass for the holder's.
    append_identity_texts(entry.chain.front().get(), texts);
  }
  if (entries.size() != 1) return Error{"La firma debe contener un único certificado de titular."};

  const auto numbers = identity_numbers(texts);
  // No candidate number means unconfirmed, whereas candidates that all differ from the company's
  // end in the refusal below.
  if (numbers.empty()) return SignatureOwner{false};
  // For the RUC 1234567890001 the card number is 1234567890; one match with either is enough,
  // whatever other numbers the certificate carries.
  const std::string_view id_card = std::string_view(ruc).substr(0, 10);
  for (const auto& n : numbers) {
    if (n == ruc || n == id_card) return SignatureOwner{true};
  }
  return Error{"La firma pertenece a otra persona."};
}

}  // namespace mq::company
