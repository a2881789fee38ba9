// The ZIP file of a cloud backup package.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commands/support/cloud_backup/operations.hpp"
#include "core/result.hpp"

namespace mq::cloud_backup {

struct PackagedSignature {
  std::string entry_name;  // "firma_<id>.p12"
  std::filesystem::path path;
};

// Writes the package: "merquelia.db" (the snapshot's bytes), "manifest.json"
// (the text), then each signature file in order. A signature file that cannot
// be opened or added is left out with a log line; everything else that fails
// ends the write with its sentence ("Error creando archivo zip de respaldo:
// …", "Error leyendo DB temporal: …", "Error añadiendo DB a zip: …", "Error
// añadiendo manifest a zip: …", "Error finalizando compresión zip: …"). The
// files are read while the archive is finished, never whole in memory.
Result<void> write_package_archive(const std::filesystem::path& package, const std::filesystem::path& snapshot,
                                   const std::string& manifest_text,
                                   const std::vector<PackagedSignature>& signatures);

}  // namespace mq::cloud_backup
