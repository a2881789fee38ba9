// The updater: asks the update manifest whether a newer version exists,
// downloads its package, checks the package's signature and installs it in
// the per-user install (platform/install_layout.hpp).
//
// The manifest (JSON; 204 No Content also means "no update"):
//   {"version": "0.3.125", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// A version that is not newer than the running one is no offer. The package
// is a gzip-compressed tar of the version folder: bin/<program> and anything
// beside it. Its signature (updater/minisign.hpp) is checked in memory,
// before any byte of it is written.
//
// The request headers given to build() go with the manifest request, and
// with the package request only when the package lies on the manifest's
// host: a package address elsewhere never sees the bearer token or the
// identity of the installation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/http_client.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "updater/minisign.hpp"

namespace mq::updater {

struct UpdateOffer {
  std::string version;          // a plain version, newer than the running one
  std::string current_version;  // the configuration's version
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;        // of the package
  std::string signature;  // of the package
  json::Json manifest;    // the whole answer
};

// Each piece of the package as it arrives: its length and the
// Content-Length when the server sent a usable one.
using OnChunk = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
// Every byte has arrived; the signature check comes next.
using OnDownloaded = std::function<void()>;

class Updater {
 public:
  // Takes the configured manifest address and public key and adds the
  // headers in order. The error says which setting cannot be used.
  static Result<Updater> build(std::vector<cloud::Header> headers);

  // No offer (nullopt), an offer, or the failure's text.
  Result<std::optional<UpdateOffer>> check() const;

  // The package, checked against the signature. One download at a time in
  // the process: a second one is refused while one runs. A package answer
  // outside 200..299 is "Download request failed with status: {status}".
  Result<std::string> download(const UpdateOffer& offer, const OnChunk& on_chunk,
                               const OnDownloaded& on_downloaded) const;

  // Unpacks a checked package as the folder of the offer's version and
  // switches the stable link to it. Nothing changes when it fails.
  Result<void> install(const UpdateOffer& offer, std::string_view checked_package) const;

  Result<void> download_and_install(const UpdateOffer& offer, const OnChunk& on_chunk,
                                    const OnDownloaded& on_downloaded) const;

  const std::string& endpoint() const { return m_endpoint; }

 private:
  Updater(std::string endpoint, MinisignKey key, std::vector<cloud::Header> headers)
      : m_endpoint(std::move(endpoint)), m_key(key), m_headers(std::move(headers)) {}
  std::vector<cloud::Header> headers_for(std::string_view url) const;

  std::string m_endpoint;
  MinisignKey m_key;
  std::vector<cloud::Header> m_headers;
};

// Starts the version the stable link names (its bin/ + this program's file
// name) with this program's arguments, then ends this program. Answers
// only when the start failed.
Result<void> restart_through_current_link();

}  // namespace mq::updater
