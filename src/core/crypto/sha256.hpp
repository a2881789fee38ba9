// SHA-256 as text: the outbox payload hash, the PIN lookup key and file
// fingerprints.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::crypto {

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The digest of the file's bytes, read in pieces of 8 KiB. Errors: "Error
// abriendo archivo para hash: …", "Error leyendo para hash: …".
Result<std::string> sha256_file(const std::filesystem::path& path);

// The same digest over bytes given piece by piece (a file read in blocks),
// so the whole input is never held at once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view piece);
  // The digest of everything given so far, as sha256_hex writes it. The
  // hasher is spent afterwards: later updates are ignored and the same
  // digest is answered again.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace mq::crypto
