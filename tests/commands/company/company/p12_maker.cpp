/*
 * Builds PKCS#12 stores in a directory the caller gives and hands back their bytes. One path
 * drives the openssl command line: a P-256 key, then a certificate that signs itself or is signed
 * by a throwaway authority, then the export that packs them. The other makes its keys and
 * certificates with the same commands but assembles the store through libcrypto, so that it can
 * hold two pairs. The steps pass their results on as files in that directory, so each command has
 * to end before the next one reads its output.
 */
#include "commands/company/company/p12_maker.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include "core/text/base64.hpp"

namespace mq::testing {
namespace {

namespace fs = std::filesystem;

// Returns void because the fatal gtest assertions need it. A failed one marks the test as failed
// and leaves only this function, not its caller.
void run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the call; execvp finds the end of the list by
  // the null added after them.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child must not fall back into the test: execvp replaces it, or _exit(127) ends it without
  // running the parent's exit handlers, and the status check then reports 127 as a failure.
  if (pid == 0) {
    // Quiet: openssl reports its progress on standard error.
    if (std::FILE* devnull = std::fopen("/dev/null", "w")) ::dup2(fileno(devnull), 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "openssl failed: " << args[1];
}

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void new_key(const fs::path& out) {
  run({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", out.string()});
}

}  // namespace

std::vector<std::uint8_t> make_p12(const fs::path& dir, const P12Request& request) {
  const fs::path key = dir / "holder.key", cert = dir / "holder.pem", out = dir / "firma.p12";
  new_key(key);
  // The part both branches share. It must be complete, extensions included, before a branch copies
  // it.
  std::vector<std::string> req = {"openssl", "req", "-new", "-key", key.string(), "-subj", request.subject};
  if (request.bmp_strings) {
    const fs::path cnf = dir / "bmp.cnf";
    // The unnamed stream is closed at the end of the statement, so the file is whole before
    // openssl reads it. The [dn] section can stay empty because the subject comes from -subj.
    std::ofstream(cnf) << "[req]\ndistinguished_name = dn\nstring_mask = MASK:0x800\n[dn]\n";
    req.insert(req.end(), {"-config", cnf.string(), "-utf8"});
  }
  for (const auto& ext : request.extensions) req.insert(req.end(), {"-addext", ext});

  std::vector<std::string> export_args = {"openssl", "pkcs12", "-export", "-inkey", key.string(),
                                          "-passout", "pass:" + request.pass, "-out", out.string()};
  if (request.with_ca) {
    const fs::path ca_key = dir / "ca.key", ca_cert = dir / "ca.pem", csr = dir / "holder.csr";
    new_key(ca_key);
    run({"openssl", "req", "-x509", "-new", "-key", ca_key.string(), "-subj", "/CN=AUTORIDAD DE PRUEBA",
         "-days", "3650", "-out", ca_cert.string()});
    // Without -x509 the shared arguments give a signing request, which the authority then turns
    // into the certificate; the days are set in that later step.
    auto csr_args = req;
    csr_args.insert(csr_args.end(), {"-out", csr.string()});
    run(csr_args);
    // -copy_extensions keeps the holder's extensions from the request.
    run({"openssl", "x509", "-req", "-in", csr.string(), "-CA", ca_cert.string(), "-CAkey", ca_key.string(),
         "-CAcreateserial", "-copy_extensions", "copy", "-days", std::to_string(request.days), "-out", cert.string()});
    export_args.insert(export_args.end(), {"-certfile", ca_cert.string()});
  } else {
    // Here -x509 makes the same arguments yield a self-signed certificate at once, so the days go
    // in directly.
    auto self = req;
    self.insert(self.end(), {"-x509", "-days", std::to_string(request.days), "-out", cert.string()});
    run(self);
  }
  if (request.key_only) {
    export_args.push_back("-nocerts");
  } else {
    export_args.insert(export_args.end(), {"-in", cert.string()});
  }
  if (request.legacy) export_args.push_back("-legacy");
  run(export_args);
  return read_bytes(out);
}

std::vector<std::uint8_t> make_two_key_p12(const fs::path& dir, const std::string& pass) {
  STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
  std::vector<EVP_PKEY*> keys;
  std::vector<X509*> certs;
  for (int i = 0; i < 2; ++i) {
    const fs::path key = dir / fmt::format("k{}.pem", i), cert = dir / fmt::format("c{}.pem", i);
    new_key(key);
    run({"openssl", "req", "-x509", "-new", "-key", key.string(), "-subj",
         fmt::format("/CN=TITULAR {}/serialNumber=1790012345001", i), "-days", "365", "-out", cert.string()});
    std::FILE* kf = std::fopen(key.c_str(), "r");
    keys.push_back(PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr));
    std::fclose(kf);
    std::FILE* cf = std::fopen(cert.c_str(), "r");
    certs.push_back(PEM_read_X509(cf, nullptr, nullptr, nullptr));
    std::fclose(cf);
    PKCS12_SAFEBAG* cert_bag = PKCS12_add_cert(&bags, certs.back());
    PKCS12_SAFEBAG* key_bag = PKCS12_add_key(&bags, keys.back(), 0, PKCS12_DEFAULT_ITER,
                                             NID_aes_256_cbc, pass.c_str());
    // The same one-byte id on a certificate and its key is what pairs them: 'A' for the first
    // pair, 'B' for the second.
    const unsigned char id = static_cast<unsigned char>('A' + i);
    PKCS12_add_localkeyid(cert_bag, const_cast<unsigned char*>(&id), 1);
    PKCS12_add_localkeyid(key_bag, const_cast<unsigned char*>(&id), 1);
  }
  STACK_OF(PKCS7)* safes = nullptr;
  // With -1 the safe itself is left unencrypted; the keys inside were already encrypted one by one
  // with the pass phrase.
  PKCS12_add_safe(&safes, bags, -1, 0, nullptr);
  PKCS12* p12 = PKCS12_add_safes(safes, 0);
  // The MAC covers the packed safes, so it can only be set once they are in the store.
  PKCS12_set_mac(p12, pass.c_str(), -1, nullptr, 0, PKCS12_DEFAULT_ITER, EVP_sha256());
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_PKCS12 allocates the buffer itself; the bytes are copied out before
  // it is freed.
  const int len = i2d_PKCS12(p12, &der);
  std::vector<std::uint8_t> bytes(der, der + len);
  OPENSSL_free(der);
  PKCS12_free(p12);
  sk_PKCS7_pop_free(safes, PKCS7_free);
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  for (auto* k : keys) EVP_PKEY_free(k);
  for (auto* c : certs) X509_free(c);
  return bytes;
}

std::string p12_data_url(const std::vector<std::uint8_t>& bytes) {
  return "data:application/x-pkcs12;base64," + text::base64_encode(bytes);
}

}  // namespace mq::testing
