// Electronic signature files from the page: a PKCS#12 store opened with its
// pass phrase and its holder certificate read; a certificate alone (DER)
// read for its subject as the owner check and the certificate reading do;
// and the file name the signature is stored under. Texts read out of a
// certificate go to the page as JSON, so they must be UTF-8. The first
// byte chooses; a store's input is the pass phrase, a line feed, the file.
#include <openssl/x509.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/company/company/operations.hpp"
#include "commands/company/company/pkcs12_store.hpp"
#include "commands/company/company/signature_file.hpp"
#include "commands/company/company/x509_text.hpp"
#include "core/text/utf8.hpp"
#include "support/fuzz_support.hpp"

namespace mq::fuzz {
namespace {

void check_name_texts(X509* cert) {
  const X509_NAME* subject = X509_get_subject_name(cert);
  require(text::is_utf8(company::detail::subject_line(subject)), "a subject line is not UTF-8");
  for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
    const auto value = company::detail::plain_string_value(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i)));
    if (value) require(text::is_utf8(*value), "a certificate text is not UTF-8");
  }
}

void check_store(std::string_view input) {
  const auto cut = input.find('\n');
  const std::string_view pass = cut == std::string_view::npos ? std::string_view() : input.substr(0, cut);
  const std::string_view file = cut == std::string_view::npos ? input : input.substr(cut + 1);

  auto opened = company::detail::open_pkcs12(as_bytes(file), pass);
  const bool opens = std::holds_alternative<std::vector<company::detail::KeyEntry>>(opened);
  if (opens) {
    for (const auto& entry : std::get<std::vector<company::detail::KeyEntry>>(opened)) {
      for (const auto& cert : entry.chain) {
        require(cert != nullptr, "a chain holds no certificate");
        check_name_texts(cert.get());
      }
    }
  } else {
    const auto& failed = std::get<company::detail::OpenError>(opened);
    if (failed.kind == company::detail::OpenFailure::Unreadable) {
      require(text::is_utf8(failed.message), "a refusal is not UTF-8");
    }
  }
  const auto read = company::read_signature_certificate(as_bytes(file), pass);
  if (const auto* certificate = std::get_if<company::SignatureCertificate>(&read)) {
    require(opens, "a certificate is read from a store that does not open");
    require(text::is_utf8(certificate->subject), "a holder's name is not UTF-8");
  }
}

void check_certificate(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert == nullptr) return;
  check_name_texts(cert);
  X509_free(cert);
}

void check_file_name(std::string_view chosen) {
  const std::string name = company::detail::signature_file_name(std::string(chosen));
  require(!name.empty() && name != "." && name != "..", "a signature name that names no file");
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    require(u >= 0x20 && u != 0x7f && std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos,
            "a signature name keeps a character no file name may hold");
  }
  require(name.size() <= 255, "a signature name is too long for a file system");
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET(signature_file_fuzz) {
  using namespace mq::fuzz;
  const Choice choice = choose(as_text(data, size), 3);
  switch (choice.which) {
    case 0: check_store(choice.rest); break;
    case 1: check_certificate(choice.rest); break;
    default: check_file_name(choice.rest); break;
  }
  return 0;
}
