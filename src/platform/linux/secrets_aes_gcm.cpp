// The Linux secret store: AES-256-GCM under a per-user key file. The key is
// read from its file at every call (a few dozen bytes), so no key stays in
// memory between calls and nothing has to be reset when the user's folders
// change.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/text/base64.hpp"
#include "platform/linux/errno_text.hpp"
#include "platform/paths.hpp"
#include "platform/secrets.hpp"

namespace mq::platform {
namespace {

namespace fs = std::filesystem;

// Marks a protected value: unprotect_secret returns text without this prefix unchanged.
constexpr std::string_view kPrefix = "mqsec1:";
// Authenticated with the ciphertext, so a value cannot be moved to another
// protected form without failing its tag.
constexpr std::string_view kAad = "mqsec1";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Wiped when dropped.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  // OPENSSL_cleanse is used because the compiler may drop a plain memset on memory that is about
  // to die.
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    // A failed open leaves a negative number here, which must not reach close.
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor twice, perhaps after the number had been given to
  // another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};


Result<fs::path> key_folder() { return config_dir(); }

// One read may return fewer bytes than asked, so it loops until `size` bytes are in. False on an
// error or when the file ends early; `out` may then be partly filled.
bool read_exact(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    // Interrupted before anything was written: the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The key in the file, or nullopt when there is no file.
Result<std::optional<Key>> read_key(const fs::path& file) {
  // With O_NOFOLLOW a symbolic link in the file's place makes the open fail with ELOOP, which is
  // reported below as an error and not as a missing key.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    // Only ENOENT means "no key yet". Any other failure must stay an error, or load_or_create_key
    // would go on to create a key when one may already exist.
    if (errno == ENOENT) return std::optional<Key>{};
    return Error{"No se pudo leer la clave de protección de secretos: " + errno_text(errno)};
  }
  struct stat st {};
  Key key;
  // The size is checked before reading, so a file of 31 or 33 bytes is refused. A bad file is
  // reported and left in place: replacing it would make values sealed under the earlier key
  // unreadable.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size != static_cast<off_t>(kKeySize) || !read_exact(fd.get(), key.bytes.data(), kKeySize)) {
    return Error{"La clave de protección de secretos no es válida: " + file.string()};
  }
  // Key declares a destructor and so has no implicit move: this copies the bytes, and the local
  // key is wiped when it goes out of scope.
  return std::optional<Key>{std::move(key)};
}

Result<void> make_private_folder(const fs::path& folder) {
  std::error_code ec;
  // The error code is not looked at: if the parent is still missing, the mkdir below fails and
  // reports it.
  fs::create_directories(folder.parent_path(), ec);
  // EEXIST is success, since another thread or process may have made the folder first. Mode 0700
  // applies only to a folder created here.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{"No se pudo crear la carpeta de la clave de secretos: " + errno_text(errno)};
  }
  return success();
}

// Writes a new key to a temporary file and moves it into place only if no
// key is there yet, so concurrent first uses (threads or processes) all end
// with the one key that won.
Result<void> create_key(const fs::path& folder, const fs::path& file) {
  TRY(make_private_folder(folder));
  // The temporary file sits in the key's own folder because neither a rename nor a hard link can
  // cross file systems. mkostemp replaces the X's in this string, so `temp` then holds the real
  // name.
  std::string temp = (folder / "secret.key.tmp-XXXXXX").string();
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
  if (fd.get() < 0) {
    return Error{"No se pudo crear la clave de protección de secretos: " + errno_text(errno)};
  }
  Key key;
  // The order matters: the bytes are complete and synced before the file gets its final name, so a
  // reader that finds secret.key never sees a partial key. The first step to fail skips the rest.
  const bool written = RAND_bytes(key.bytes.data(), static_cast<int>(kKeySize)) == 1 &&
                       ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), key.bytes.data(), kKeySize) &&
                       ::fsync(fd.get()) == 0;
  if (!written) {
    ::unlink(temp.c_str());
    return Error{"No se pudo crear la clave de protección de secretos."};
  }
  // Fails with EEXIST instead of replacing a key that is already there.
  int rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) {
    // File systems without RENAME_NOREPLACE: a hard link fails the same way
    // when the name is taken.
    rc = ::link(temp.c_str(), file.c_str());
  }
  // Saved now because the unlink below may change errno.
  const int err = errno;
  ::unlink(temp.c_str());  // after a rename there is nothing left to remove
  // EEXIST means another creator won. That is success too: the key made here is dropped, and
  // load_or_create_key reads the winner's.
  if (rc != 0 && err != EEXIST) {
    return Error{"No se pudo guardar la clave de protección de secretos: " + errno_text(err)};
  }
  return success();
}

Result<Key> load_or_create_key() {
  const fs::path folder = TRY(key_folder());
  const fs::path file = folder / "secret.key";
  auto existing = TRY(read_key(file));
  if (existing) return std::move(*existing);
  TRY(create_key(folder, file));
  // Read back from the file, not taken from create_key, because the key in place may be another
  // creator's.
  auto created = TRY(read_key(file));
  if (!created) return Error{"No se pudo crear la clave de protección de secretos."};
  return std::move(*created);
}

// Never creates a key: a new one could not open a value sealed earlier. A missing folder, a
// missing file and an invalid key all give nullopt.
std::optional<Key> load_existing_key() {
  auto folder = key_folder();
  if (!folder.ok()) return std::nullopt;
  auto key = read_key(*folder / "secret.key");
  if (!key.ok() || !key->has_value()) return std::nullopt;
  return std::move(**key);
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Result<std::string> protect_secret(std::string_view plain) {
  const Key key = TRY(load_or_create_key());
  // nonce | ciphertext | tag
  std::vector<std::uint8_t> sealed(kNonceSize + plain.size() + kTagSize);
  unsigned char* nonce = sealed.data();
  unsigned char* cipher = sealed.data() + kNonceSize;
  unsigned char* tag = cipher + plain.size();
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int final_len = 0;
  // The nonce is random for each call, since GCM loses its protection when a nonce repeats under
  // one key; equal secrets therefore give different texts. The update with a null output feeds
  // kAad, which is authenticated but not stored, and must come before the plaintext.
  const bool ok =
      ctx != nullptr && RAND_bytes(nonce, static_cast<int>(kNonceSize)) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(kAad), static_cast<int>(kAad.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), cipher, &len, bytes_of(plain), static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), cipher + len, &final_len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  if (!ok) return Error{"No se pudo proteger el secreto."};
  return std::string(kPrefix) + text::base64_encode(sealed);
}

std::optional<std::string> unprotect_secret(std::string_view stored) {
  if (!stored.starts_with(kPrefix)) return std::string(stored);
  const auto sealed = text::base64_decode(stored.substr(kPrefix.size()));
  // An empty secret still takes 12 + 16 = 28 bytes. Anything shorter is rejected here, before the
  // subtraction below could wrap around.
  if (!sealed || sealed->size() < kNonceSize + kTagSize) return std::nullopt;
  const auto key = load_existing_key();
  if (!key) return std::nullopt;
  // The reverse of protect_secret's layout: 33 sealed bytes leave 5 of ciphertext.
  const std::size_t cipher_size = sealed->size() - kNonceSize - kTagSize;
  const unsigned char* nonce = sealed->data();
  const unsigned char* cipher = nonce + kNonceSize;
  const unsigned char* tag = cipher + cipher_size;
  std::string plain(cipher_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int final_len = 0;
  // kAad has to match the one used for sealing. DecryptUpdate writes plaintext before anything is
  // verified; the tag is compared only in DecryptFinal_ex, so it must be set before that call and
  // `plain` must not be used until it succeeds.
  const bool ok =
      ctx != nullptr &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->bytes.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(kAad), static_cast<int>(kAad.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out, &len, cipher, static_cast<int>(cipher_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          const_cast<unsigned char*>(tag)) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + len, &final_len) == 1;
  if (!ok) {
    // On a wrong key or altered data the buffer may hold unverified plaintext, so it is wiped
    // before being freed.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace mq::platform
