/*
 * Carries an update from the manifest request to the installed version. build() settles the
 * address, key and headers; check() yields an offer; download() fetches its package into memory
 * and verifies it; install() unpacks it in a staging folder and only then switches the stable
 * link. The running program is unaffected until restart_through_current_link() starts the new one
 * and ends this one. Apart from the process-wide download flag, an Updater's methods change no
 * state of their own.
 */
#include "updater/updater.hpp"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "cloud/failure_text.hpp"
#include "cloud/url.hpp"
#include "core/failure/failure.hpp"
#include "core/version.hpp"
#include "platform/file_sync.hpp"
#include "platform/install_layout.hpp"
#include "platform/process.hpp"
#include "updater/manifest.hpp"
#include "updater/program_exit.hpp"
#include "updater/settings.hpp"

namespace mq::updater {
namespace {

namespace fs = std::filesystem;

// A package of some tens of megabytes over a slow shop connection.
constexpr std::chrono::minutes kPackageTimeLimit{15};
// Far above any real package, which is kept in memory until it is checked.
constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

std::atomic<bool> g_downloading{false};

// Holds the process's one download slot while it lives.
class DownloadSlot {
 public:
  static std::optional<DownloadSlot> take() {
    bool expected = false;
    // Test and set are one atomic step, so of two threads arriving together only one gets the
    // slot.
    if (!g_downloading.compare_exchange_strong(expected, true)) return std::nullopt;
    return DownloadSlot();
  }
  // take() moves a temporary into its optional. The source gives up its hold, or its destructor
  // would free the slot as soon as take() returned.
  DownloadSlot(DownloadSlot&& other) noexcept : m_held(other.m_held) { other.m_held = false; }
  DownloadSlot& operator=(DownloadSlot&&) = delete;
  ~DownloadSlot() {
    if (m_held) g_downloading.store(false);
  }

 private:
  DownloadSlot() = default;
  bool m_held = true;
};

// Content-Length as digits only; anything else counts as unknown.
std::optional<std::uint64_t> usable_length(const std::vector<cloud::Header>& headers) {
  for (const auto& h : headers) {
    // The comparison is exact, so it relies on header names arriving in lower case.
    if (h.name != "content-length") continue;
    std::uint64_t value = 0;
    const char* end = h.value.data() + h.value.size();
    auto [ptr, ec] = std::from_chars(h.value.data(), end, value);
    // from_chars stops at the first non-digit, so "1048576" is accepted while "12a" leaves ptr
    // short of the end; a number too large for 64 bits sets ec.
    if (ec != std::errc() || ptr != end || h.value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

Result<fs::path> program_name() {
  auto file = TRY(platform::running_program_file());
  return file.filename();
}

}  // namespace

Result<Updater> Updater::build(std::vector<cloud::Header> headers) {
  auto endpoint = TRY(update_manifest_url());
  // An address the HTTP client's rules refuse fails here, before an Updater exists, and not at the
  // first request.
  auto allowed = cloud::check_request_url(endpoint);
  if (!allowed.ok()) return allowed.error();
  auto key = parse_minisign_public_key(update_public_key());
  if (!key.ok()) return key.error();
  return Updater(std::move(endpoint), key.value(), std::move(headers));
}

std::vector<cloud::Header> Updater::headers_for(std::string_view url) const {
  // The configured headers go only to the manifest's own origin; a package hosted elsewhere is
  // requested without them.
  if (!cloud::same_origin(url, m_endpoint)) return {};
  return m_headers;
}

Result<std::optional<UpdateOffer>> Updater::check() const {
  cloud::HttpRequest request;
  request.url = m_endpoint;
  request.headers = headers_for(m_endpoint);
  auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return sent.error();
  const cloud::HttpResponse& response = sent.value();
  // Must precede the success test: 204 lies in the 2xx range, and its empty body would be refused
  // as a manifest.
  if (response.status == 204) return std::optional<UpdateOffer>();
  if (!response.is_success()) return Error{cloud::cloud_error_message(response.status, response.body)};

  return read_update_manifest(response.body, kRunningVersion, update_platform_key());
}

Result<std::string> Updater::download(const UpdateOffer& offer, const OnChunk& on_chunk,
                                      const OnDownloaded& on_downloaded) const {
  // Held in a local until the function returns, so every exit below, the signature failure
  // included, frees the slot.
  auto slot = DownloadSlot::take();
  if (!slot) return Error{"Ya hay una descarga de actualización en curso."};

  cloud::HttpRequest request;
  request.url = offer.url;
  request.headers = headers_for(offer.url);
  request.headers.push_back(cloud::Header{"Accept", "application/octet-stream"});
  // Takes the longer limit: a client limit of 30 seconds is raised to 15 minutes, while one of 20
  // minutes stays.
  request.timeout = std::max<std::chrono::milliseconds>(kPackageTimeLimit,
                                                        cloud::shared_http_client().limits().request);
  request.max_answer_bytes = kMaxPackageBytes;
  std::optional<std::uint64_t> total;
  bool first = true;
  request.on_body_piece = [&](std::uint16_t status, const std::vector<cloud::Header>& headers,
                              std::string_view piece) {
    // The body of an error answer is not package data and must not count as progress.
    if (status < 200 || status > 299 || piece.empty()) return;
    // The length is read once, at the first counted piece, and the same total is then reported
    // with each one.
    if (first) {
      total = usable_length(headers);
      first = false;
    }
    if (on_chunk) on_chunk(piece.size(), total);
  };
  auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return sent.error();
  if (!sent->is_success()) return Error{fmt::format("Download request failed with status: {}", sent->status)};
  if (on_downloaded) on_downloaded();

  std::string package = std::move(sent).value().body;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(package.data());
  // TRY returns the error on a mismatch, so the caller receives the bytes only once they have been
  // verified.
  TRY(verify_minisign(m_key, offer.signature, std::span<const std::uint8_t>(bytes, package.size())));
  return package;
}

// Does not check the signature itself: the caller must pass the bytes that download() returned for
// this same offer.
Result<void> Updater::install(const UpdateOffer& offer, std::string_view checked_package) const {
  // UpdateOffer is a plain struct that any caller can fill, so the version is checked again before
  // it names a folder.
  if (!platform::is_plain_version(offer.version)) {
    return Error{fmt::format("Versión no válida: {}", offer.version)};
  }
  const auto layout = TRY(platform::install_layout());
  const fs::path program = TRY(program_name());
  auto staging = TRY(platform::StagingFolder::create(layout));

  const fs::path package = staging.path() / "package.tar.gz";
  if (auto saved = platform::replace_file(package, checked_package); !saved.ok()) {
    return Error{fmt::format("No se pudo guardar el paquete de actualización en {}: {}", package.string(),
                             saved.error().message)};
  }
  // A folder of its own keeps the archive file out of the version folder that is put in place
  // later.
  const fs::path files = staging.path() / "files";
  std::error_code ec;
  fs::create_directory(files, ec);
  if (ec) return system_failure(ec, "No se pudo preparar la instalación");
  // --no-same-owner makes the unpacked files belong to the user running tar, whatever owner the
  // archive records.
  const std::string tar_args[] = {"-xzf", package.string(), "-C", files.string(), "--no-same-owner"};
  const int status = TRY(platform::run_program("tar", tar_args));
  if (status != 0) {
    return Error{fmt::format("El paquete de actualización no se pudo desempaquetar (tar terminó con {}).", status)};
  }
  const fs::path installed_program = files / "bin" / program;
  // symlink_status does not follow links, so a bin entry that is a symbolic link is refused even
  // if its target is executable.
  if (!fs::is_regular_file(fs::symlink_status(installed_program, ec)) ||
      ::access(installed_program.c_str(), X_OK) != 0) {
    return Error{fmt::format("El paquete de actualización no contiene el programa bin/{}.", program.string())};
  }
  // The folder goes in place before the link moves, so a failure here returns with the link not
  // yet switched.
  TRY(platform::place_version(layout, offer.version, files));
  return platform::switch_current(layout, offer.version);
}

Result<void> Updater::download_and_install(const UpdateOffer& offer, const OnChunk& on_chunk,
                                           const OnDownloaded& on_downloaded) const {
  const std::string package = TRY(download(offer, on_chunk, on_downloaded));
  return install(offer, package);
}

Result<void> restart_through_current_link() {
  const auto layout = TRY(platform::install_layout());
  const fs::path program = TRY(program_name());
  auto args = platform::running_program_args();
  // The first argument is by convention the program's own name, and the path to start is passed
  // separately. Erasing from an empty list would be undefined, hence the test.
  if (!args.empty()) args.erase(args.begin());
  auto started = platform::start_program(layout.current() / "bin" / program, args);
  if (!started.ok()) {
    return Error{fmt::format("No se pudo iniciar la versión instalada: {}", started.error().message)};
  }
  // Reached only after the new process has started, so a failed start leaves this program running.
  end_program(0);
  // Runs only when the test hook makes end_program return.
  return success();
}

}  // namespace mq::updater
