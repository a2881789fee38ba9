/*
 * Checks minisign keys and signatures as the updater receives them: a whole minisign file wrapped
 * once more in base64. Most keys and signatures come from TestSigner, and with_line() opens the
 * outer wrapping, swaps one line and closes it again to build damaged signatures. Refusals are
 * compared by message, so a package that was changed, a foreign key and a malformed file stay
 * distinct. The last test takes its key and signature from a Python script, so that a mistake
 * shared by TestSigner and the verifier can't hide.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/text/base64.hpp"
#include "support/temp_dir.hpp"
#include "updater/settings.hpp"
#include "updater/test_signer.hpp"

namespace mq::updater {
namespace {

using testing::TestSigner;

// Makes a view, not a copy, so the text must outlive the span. Passing a temporary such as package
// + "!" works only because it lives until the end of the full call expression.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The minisign file inside the configured form, with one line replaced.
std::string with_line(const std::string& base64_file, std::size_t index, const std::string& line) {
  // Only the outer base64 is removed. Lines count from 0: untrusted comment, signature, trusted
  // comment, global signature. The signature lines stay in their own base64, so a replacement must
  // be encoded already.
  auto raw = text::base64_decode(base64_file);
  std::string file(raw->begin(), raw->end());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    const auto end = file.find('\n', start);
    lines.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  // at() throws on an index past the last line, so a wrong index can't pass unnoticed.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return text::base64_encode(out);
}

TEST(Minisign, BuiltInKeyReads) {
  // Covers only the form of the built-in key; no signature is checked against it.
  EXPECT_TRUE(parse_minisign_public_key(kDefaultUpdatePublicKey).ok());
}

TEST(Minisign, AcceptsBothSignatureKindsOfTheKeysPackage) {
  TestSigner signer;
  const auto key = parse_minisign_public_key(signer.public_key());
  ASSERT_TRUE(key.ok()) << key.error().message;
  // The length is given explicitly because the text contains a zero byte; without it the string
  // would end after "package bytes ".
  const std::string package("package bytes \x00\x01\x02 end", 22);
  EXPECT_TRUE(verify_minisign(*key, signer.sign(package, TestSigner::Alg::Prehashed), bytes(package)).ok());
  EXPECT_TRUE(verify_minisign(*key, signer.sign(package, TestSigner::Alg::Legacy), bytes(package)).ok());
}

// Three messages are told apart: a broken format, a key id that differs from the configured key,
// and a signature that doesn't match.
TEST(Minisign, RefusesWhatTheKeyDidNotSign) {
  TestSigner signer, stranger;
  const auto key = parse_minisign_public_key(signer.public_key());
  ASSERT_TRUE(key.ok());
  const std::string package = "the package";
  const std::string good = signer.sign(package);
  // A signature line from a stranger carrying this key's id.
  auto stranger_line = [&] {
    auto raw = text::base64_decode(stranger.sign(package));
    std::string file(raw->begin(), raw->end());
    // Skips the untrusted comment; the signature line runs from here to the next line break.
    const auto a = file.find('\n') + 1;
    auto line = text::base64_decode(file.substr(a, file.find('\n', a) - a));
    auto own = text::base64_decode(good);
    std::string own_file(own->begin(), own->end());
    const auto b = own_file.find('\n') + 1;
    auto own_line = text::base64_decode(own_file.substr(b, own_file.find('\n', b) - b));
    // The decoded line is 2 bytes of algorithm, 8 of key id and 64 of signature. Overwriting bytes
    // 2 to 9 with the real id gets the line past the id comparison, so only the signature check
    // itself can refuse it.
    std::copy_n(own_line->begin() + 2, 8, line->begin() + 2);
    return text::base64_encode(std::span<const std::uint8_t>(*line));
  }();

  struct Case {
    const char* label;
    std::string signature;
    std::string data;
    std::string error;
  };
  // With the trusted comment changed, the package signature still matches; the refusal comes from
  // the global signature, which covers that comment. The "cut short" case empties the global
  // signature line, which counts as a format error and not as a mismatch.
  const Case cases[] = {
      {"changed package", good, "the packagE",
       "La firma del paquete de actualización no coincide con la clave pública."},
      {"another key", stranger.sign(package), package,
       "La firma del paquete de actualización se hizo con otra clave."},
      {"another key under this key's id", with_line(good, 1, stranger_line), package,
       "La firma del paquete de actualización no coincide con la clave pública."},
      {"changed trusted comment", with_line(good, 2, "trusted comment: timestamp:1"), package,
       "La firma del paquete de actualización no coincide con la clave pública."},
      {"not base64", "%%%", package, "La firma del paquete de actualización no tiene un formato válido."},
      {"cut short", with_line(good, 3, ""), package,
       "La firma del paquete de actualización no tiene un formato válido."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto verified = verify_minisign(*key, c.signature, bytes(c.data));
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message, c.error);
  }
}

TEST(Minisign, RefusesKeysThatAreNotMinisignEd25519Keys) {
  // Each key fails one step later: the outer base64, then the missing second line, then the
  // content. The last one decodes to 12 bytes starting with "Xy", where a key has "Ed" and 42
  // bytes in all.
  for (const std::string& key : {std::string("not base64!"), text::base64_encode("one line only\n"),
                                text::base64_encode("c\n" + text::base64_encode("Xy0123456789") + "\n")}) {
    auto parsed = parse_minisign_public_key(key);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, "La clave pública de actualizaciones no es válida.");
  }
}

// An independent signer: Python's cryptography package and hashlib build the
// minisign files from their own key.
TEST(Minisign, VerifiesSignaturesMadeByAnotherImplementation) {
  testing::TempDir dir;
  const auto script = dir / "sign.py";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before Python opens it.
  std::ofstream(script) << R"(
import base64, hashlib, sys
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives import serialization
k = Ed25519PrivateKey.generate()
pk = k.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
kid = b"\x01\x02\x03\x04\x05\x06\x07\x08"
data = open(sys.argv[1], "rb").read()
sig = k.sign(hashlib.blake2b(data, digest_size=64).digest())
comment = b"timestamp:1\tfile:pkg"
glob = k.sign(sig + comment)
pub = b"untrusted comment: minisign public key 0807060504030201\n" + base64.b64encode(b"Ed" + kid + pk) + b"\n"
sigfile = (b"untrusted comment: signature\n" + base64.b64encode(b"ED" + kid + sig) + b"\ntrusted comment: "
           + comment + b"\n" + base64.b64encode(glob) + b"\n")
print(base64.b64encode(pub).decode())
print(base64.b64encode(sigfile).decode())
)";
  const std::string package = "a package signed elsewhere";
  std::ofstream(dir / "pkg", std::ios::binary) << package;
  const std::string command = "/usr/bin/python3 " + script.string() + " " + (dir / "pkg").string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  // Runs after all output has been read. A missing interpreter or cryptography package gives a
  // nonzero status, which fails the test instead of skipping it.
  ASSERT_EQ(::pclose(pipe), 0) << out;
  // The script prints two lines, the public key first and the signature file second.
  const auto newline = out.find('\n');
  const std::string public_key = out.substr(0, newline);
  const std::string signature = out.substr(newline + 1, out.find('\n', newline + 1) - newline - 1);

  const auto key = parse_minisign_public_key(public_key);
  ASSERT_TRUE(key.ok()) << key.error().message;
  EXPECT_TRUE(verify_minisign(*key, signature, bytes(package)).ok());
  // One extra byte must be refused, which shows that the success above depends on the package
  // content.
  EXPECT_FALSE(verify_minisign(*key, signature, bytes(package + "!")).ok());
}

}  // namespace
}  // namespace mq::updater
