// ZIP archives made for a test with libzip's writer, entries in the order
// given, Deflate-compressed.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mq::testing {

struct ZipEntry {
  std::string name;
  std::string bytes;
};

inline void make_zip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
  int code = 0;
  // ZIP_TRUNCATE discards the entries of an archive already at that path.
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr) << code;
  for (const auto& entry : entries) {
    // The final 0 leaves the buffer with the caller, and libzip reads it when zip_close() writes
    // the archive, so entries must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  // Compression and writing happen here, so their errors show up at this call.
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

}  // namespace mq::testing
