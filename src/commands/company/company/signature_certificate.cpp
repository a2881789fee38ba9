// Reading the holder certificate out of a signature file.
#include <ctime>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>

#include "commands/company/company/operations.hpp"
#include "commands/company/company/pkcs12_store.hpp"
#include "commands/company/company/x509_text.hpp"

namespace mq::company {
namespace {

// Opens a PKCS#12 file with the pass phrase and returns the holder's name and validity dates, or
// the reason it could not. Among the entries that carry a chain, it looks at the first certificate
// of each and keeps the one that expires soonest. OpenSSL's times are converted as UTC through
// timegm, so the machine's time zone does not shift them.
std::optional<time::TimePoint> to_time_point(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::string subject_of(X509* cert) {
  const X509_NAME* name = X509_get_subject_name(cert);
  // Starting at -1 searches from the beginning, so the first common name is used; without a
  // readable one the whole subject line is returned.
  const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (index >= 0) {
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    if (auto text = detail::plain_string_value(value)) return *text;
  }
  return detail::subject_line(name);
}

}  // namespace

std::variant<SignatureCertificate, SignatureReadError> read_signature_certificate(std::span<const std::uint8_t> file,
                                                                                  std::string_view pass) {
  auto opened = detail::open_pkcs12(file, pass);
  if (auto* failed = std::get_if<detail::OpenError>(&opened)) {
    if (failed->kind == detail::OpenFailure::WrongPassword) {
      return SignatureReadError{SignatureReadFailure::WrongPassword, {}};
    }
    return SignatureReadError{SignatureReadFailure::Unreadable, failed->message};
  }
  std::optional<SignatureCertificate> kept;
  for (const auto& entry : std::get<std::vector<detail::KeyEntry>>(opened)) {
    if (entry.chain.empty()) continue;
    X509* cert = entry.chain.front().get();
    auto not_before = to_time_point(X509_get0_notBefore(cert));
    auto not_after = to_time_point(X509_get0_notAfter(cert));
    // One unreadable date refuses the whole file, even if another entry has already been kept.
    if (!not_before || !not_after) {
      return SignatureReadError{SignatureReadFailure::Unreadable, "fecha inválida en el certificado"};
    }
    // The holder's certificate expires no later than the authorities' above it.
    if (!kept || *not_after < kept->not_after) kept = SignatureCertificate{subject_of(cert), *not_before, *not_after};
  }
  // Reached when the file opened but no entry had a chain.
  if (!kept) {
    return SignatureReadError{SignatureReadFailure::Unreadable, "el archivo no contiene el certificado del titular"};
  }
  return *kept;
}

}  // namespace mq::company
