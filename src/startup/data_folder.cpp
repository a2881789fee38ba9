/*
 * Makes the data folder private, then takes two exclusive locks, the folder's own first and the
 * lock file's second, and hands both back in one claim. One lambda runs both acquisitions, so they
 * share a single deadline and a single waiting message.
 */
#include "startup/data_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/log/log.hpp"

namespace mq::startup {
namespace {

constexpr std::string_view kDataFolderLogTarget = "app_lib";

// An older version made it 0755: every start narrows it. A file system
// without modes refuses, and the program still runs there.
void make_private_data_folder(const std::filesystem::path& data_dir) {
  // The creation error goes unread: with no folder the chmod fails too, and that is logged.
  std::error_code made;
  std::filesystem::create_directories(data_dir, made);
  if (::chmod(data_dir.c_str(), 0700) != 0) {
    log::warn(kDataFolderLogTarget, "[ARRANQUE] No se pudo reservar la carpeta de datos {} a este usuario: {}",
              data_dir.string(), std::strerror(errno));
  }
}

}  // namespace

Result<DataFolderClaim> claim_data_folder(const std::filesystem::path& data_dir, std::chrono::milliseconds wait) {
  make_private_data_folder(data_dir);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool told = false;
  const auto take = [&](auto&& acquire) -> Result<platform::FileLock> {
    auto at_once = acquire(std::chrono::milliseconds(0));
    // The first try does not wait, so a free lock logs nothing, and only Busy leads on to the
    // waiting.
    if (at_once.ok() || at_once.error().kind != ErrorKind::Busy) return at_once;
    if (!told) {
      log::info(kDataFolderLogTarget,
                "[ARRANQUE] Otro programa usa la carpeta de datos; se espera hasta {} s a que termine.",
                std::chrono::duration_cast<std::chrono::seconds>(wait).count());
      told = true;
    }
    // Time spent on the folder lock is gone for the file lock: of 5000 ms, 3000 used leave 2000.
    // Past the deadline the limit becomes 0, not a negative wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return acquire(std::max(left, std::chrono::milliseconds(0)));
  };
  auto folder = TRY(take([&](std::chrono::milliseconds limit) {
    return platform::FileLock::acquire_folder(data_dir, limit);
  }));
  auto file = TRY(take([&](std::chrono::milliseconds limit) {
    return platform::FileLock::acquire(data_dir / kDataFolderLockFile, limit);
  }));
  return DataFolderClaim{std::move(folder), std::move(file)};
}

}  // namespace mq::startup
