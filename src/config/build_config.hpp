// The build's fixed values: decided at build time, never read from a
// file or the database, never changed while the program runs. Settings users
// change live in the database instead.
#pragma once

#include <array>
#include <string_view>

#include "core/version.hpp"
#include "platform/paths.hpp"

namespace mq::config {

// Application identity. The version is the one every log line, stored
// marker, cloud request and update request states.
inline constexpr std::string_view kProductName = "Merquelia Offline";
inline constexpr std::string_view kVersion = kRunningVersion;
// The edition this program is built as; no other edition exists.
inline constexpr std::string_view kEdition = "offline_full";
// The operating system the cloud's contracts (sign-in, support reports)
// know this program by; they know no other, so it stays "windows" here.
inline constexpr std::string_view kCloudPlatformName = "windows";
// Names the per-user folders: the data folder (XDG data home + identifier)
// and the log folder (XDG state home + identifier + "logs").
inline constexpr std::string_view kIdentifier = platform::kAppIdentifier;
static_assert(kIdentifier == "com.merquelia.desktop.offline");

// Package information, answered to the page's queries of name and version.
inline constexpr std::string_view kPackageName = "merquelia-desktop";
inline constexpr std::string_view kAuthors = "Merquelia Team";
inline constexpr std::string_view kDescription = "Merquelia Desktop POS";

// The one window, created by the window program at start. Sizes are logical
// pixels. It has no system frame: the page draws its caption and calls the
// window functions to move, resize and close it.
struct WindowConfig {
  std::string_view label;
  std::string_view title;
  std::string_view page;      // path of the embedded page it loads
  int width, height;          // when not maximized
  int min_width, min_height;  // no maximum size
  bool centred;
  bool maximized;
  bool decorated;
  bool resizable;
  bool file_drop;
  bool zoom_hotkeys;
};
inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .title = "Merquelia POS",
    .page = "/index.html",
    .width = 1280,
    .height = 800,
    .min_width = 1024,
    .min_height = 600,
    .centred = true,
    .maximized = true,
    .decorated = false,
    .resizable = true,
    .file_drop = true,
    .zoom_hotkeys = false,
};

// Files of the program's private temporary folder that the page may load
// through the asset scheme: names starting with this prefix (the document services write
// "merquelia_<kind>_<id>.<ext>"). Everything else is refused. No content
// security policy is set on the page.
inline constexpr std::string_view kAssetScopePrefix = "merquelia_";

// The update manifest, asked of the cloud address: this path and query, with
// {{current_version}}, {{target}} and {{arch}} filled in by the update check.
inline constexpr std::string_view kUpdateManifestPath = "/api/desktop-sync/v1/update/manifest";
inline constexpr std::string_view kUpdateManifestQuery =
    "edition=offline_full&channel=stable&current={{current_version}}&target={{target}}&arch={{arch}}";
// The downloaded installer runs showing only its progress.
inline constexpr std::string_view kUpdateInstallMode = "passive";

// Development builds may load the page from a local development server
// instead of the embedded files; the built program never contacts it.
inline constexpr std::string_view kDevelopmentUrl = "http://localhost:5173/";

inline constexpr std::array<std::string_view, 5> kIconFiles = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};

}  // namespace mq::config
