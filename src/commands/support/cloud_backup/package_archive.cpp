// The ZIP file of a package. Every entry is written the same way so that one
// database gives the same bytes on every machine: Deflate level 6, the DOS
// time 1980-01-01 00:00:00, Unix mode 100644, no comments. The restore and
// the cloud read this layout; do not change it.
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands/support/cloud_backup/package_archive.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"

namespace mq::cloud_backup {
namespace {

constexpr zip_uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
constexpr zip_uint16_t kDosMidnight = 0;
constexpr zip_uint32_t kPlainFileMode = 0100644;
constexpr zip_uint32_t kDeflateLevel = 6;

struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using OpenArchive = std::unique_ptr<zip_t, ArchiveDiscard>;

std::string archive_error(zip_t* archive) { return zip_strerror(archive); }

// Adds the source as the next entry with the fixed attributes. The source is
// the archive's from here on, also when adding fails.
Result<void> add_entry(zip_t* archive, const std::string& name, zip_source_t* source, std::string_view context) {
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return Error{std::string(context) + archive_error(archive)};
  }
  const auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      zip_file_set_dostime(archive, i, kDosMidnight, kDosDate1980, 0) != 0 ||
      zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kPlainFileMode << 16) != 0) {
    return Error{std::string(context) + archive_error(archive)};
  }
  return success();
}

// A source reading the open file from its start; it closes the file.
zip_source_t* file_source(zip_t* archive, FILE* file) {
  zip_source_t* source = zip_source_filep(archive, file, 0, -1);
  if (source == nullptr) std::fclose(file);
  return source;
}

}  // namespace

Result<void> write_package_archive(const std::filesystem::path& package, const std::filesystem::path& snapshot,
                                   const std::string& manifest_text,
                                   const std::vector<PackagedSignature>& signatures) {
  int open_error = 0;
  OpenArchive archive(zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Error{"Error creando archivo zip de respaldo: " + text};
  }

  FILE* database = std::fopen(snapshot.c_str(), "rbe");
  if (database == nullptr) return system_failure(errno, "Error leyendo DB temporal");
  zip_source_t* database_source = file_source(archive.get(), database);
  if (database_source == nullptr) return Error{"Error leyendo DB temporal: " + archive_error(archive.get())};
  TRY(add_entry(archive.get(), "merquelia.db", database_source, "Error añadiendo DB a zip: "));

  // The text must outlive the archive's close, where it is read.
  zip_source_t* manifest = zip_source_buffer(archive.get(), manifest_text.data(), manifest_text.size(), 0);
  if (manifest == nullptr) return Error{"Error añadiendo manifest a zip: " + archive_error(archive.get())};
  TRY(add_entry(archive.get(), "manifest.json", manifest, "Error añadiendo manifest a zip: "));

  for (const auto& signature : signatures) {
    FILE* file = std::fopen(signature.path.c_str(), "rbe");
    if (file == nullptr) {
      log::warn(kCloudBackupLog, "[cloud-backup] firma omitida del paquete ({}): {}", signature.entry_name,
                std::strerror(errno));
      continue;
    }
    zip_source_t* source = file_source(archive.get(), file);
    auto added = source == nullptr ? Result<void>(Error{archive_error(archive.get())})
                                   : add_entry(archive.get(), signature.entry_name, source, "");
    if (!added.ok()) {
      log::warn(kCloudBackupLog, "[cloud-backup] firma omitida del paquete ({}): {}", signature.entry_name,
                added.error().message);
      // An entry added but left without its attributes would not be like the others.
      const zip_int64_t index = zip_name_locate(archive.get(), signature.entry_name.c_str(), 0);
      if (index >= 0) zip_delete(archive.get(), static_cast<zip_uint64_t>(index));
    }
  }

  // libzip reads the sources and compresses them here, into a temporary
  // file that replaces the package only when everything was written.
  if (zip_close(archive.get()) != 0) return Error{"Error finalizando compresión zip: " + archive_error(archive.get())};
  archive.release();
  return success();
}

}  // namespace mq::cloud_backup
