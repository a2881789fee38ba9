// Electronic signature files for tests, made with the openssl command-line
// tool (an independent maker: the code under test only reads them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mq::testing {

struct P12Request {
  std::string subject = "/CN=ANA MARIA PEREZ/serialNumber=1712345678";
  std::vector<std::string> extensions;  // "-addext" values
  int days = 365;
  std::string pass = "clave-firma";
  bool legacy = false;   // RC2-40 and 3DES, as files made before OpenSSL 3
  bool with_ca = false;  // holder signed by an authority that expires later
  bool key_only = false;
  bool bmp_strings = false;  // every name attribute as a BMPString
};

// Writes the file in `dir` and answers its bytes. Fails the test when a
// command fails.
std::vector<std::uint8_t> make_p12(const std::filesystem::path& dir, const P12Request& request);

// A store with two private keys, each with its own certificate.
std::vector<std::uint8_t> make_two_key_p12(const std::filesystem::path& dir, const std::string& pass);

// "data:application/x-pkcs12;base64,…" or bare Base64.
std::string p12_data_url(const std::vector<std::uint8_t>& bytes);

}  // namespace mq::testing
