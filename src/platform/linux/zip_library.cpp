// The libzip functions the program calls, each defined here with the
// declaration of libzip's own header and forwarding to the function of the
// library opened at the first call: only backups and support packages use
// it, so a start loads neither it nor libbz2. Without the library no archive,
// file or source can be made, so the functions that take one are never
// reached with a real one; each answers its failure value, and every error
// text the program reads (zip_error_strerror, zip_strerror) is the library's
// absence, in Spanish.
#include <zip.h>

#include <string>

#include "platform/shared_library.hpp"

namespace mq::platform {
namespace {

LazyLibrary& zip_library() {
  static LazyLibrary library("libzip.so.4", "copias de seguridad y paquetes ZIP", "libzip4");
  return library;
}

const char* zip_missing_text() {
  static const std::string text = zip_library().missing_text();
  return text.c_str();
}

// What the error getters hand out for a handle that cannot exist.
zip_error_t* zip_missing_error() {
  static zip_error_t error{ZIP_ER_INTERNAL, 0, nullptr};
  return &error;
}

void set_zip_missing(zip_error_t* error) {
  if (error != nullptr) *error = {ZIP_ER_INTERNAL, 0, nullptr};
}

}  // namespace
}  // namespace mq::platform

using mq::platform::zip_missing_error;
using mq::platform::zip_missing_text;
using mq::platform::set_zip_missing;
using mq::platform::zip_library;

// The library's function of the same name: one name, so the looked-up symbol
// is the one declared.
#define ZIP_REAL(name) static auto* const real = zip_library().function_as<decltype(name)>(#name)

extern "C" {

// The error record is plain data: without the library it is filled here, and
// never holds a text to free.
void zip_error_init(zip_error_t* error) {
  ZIP_REAL(zip_error_init);
  if (real != nullptr) return real(error);
  *error = {ZIP_ER_OK, 0, nullptr};
}

void zip_error_init_with_code(zip_error_t* error, int code) {
  ZIP_REAL(zip_error_init_with_code);
  if (real != nullptr) return real(error, code);
  *error = {code, 0, nullptr};
}

void zip_error_fini(zip_error_t* error) {
  ZIP_REAL(zip_error_fini);
  if (real != nullptr) real(error);
}

int zip_error_code_zip(const zip_error_t* error) {
  ZIP_REAL(zip_error_code_zip);
  return real != nullptr ? real(error) : error->zip_err;
}

const char* zip_error_strerror(zip_error_t* error) {
  ZIP_REAL(zip_error_strerror);
  return real != nullptr ? real(error) : zip_missing_text();
}

zip_t* zip_open(const char* path, int flags, int* errorp) {
  ZIP_REAL(zip_open);
  if (real != nullptr) return real(path, flags, errorp);
  if (errorp != nullptr) *errorp = ZIP_ER_INTERNAL;
  return nullptr;
}

zip_t* zip_fdopen(int fd, int flags, int* errorp) {
  ZIP_REAL(zip_fdopen);
  if (real != nullptr) return real(fd, flags, errorp);
  if (errorp != nullptr) *errorp = ZIP_ER_INTERNAL;
  return nullptr;
}

zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  ZIP_REAL(zip_open_from_source);
  if (real != nullptr) return real(source, flags, error);
  set_zip_missing(error);
  return nullptr;
}

zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t length, int freep, zip_error_t* error) {
  ZIP_REAL(zip_source_buffer_create);
  if (real != nullptr) return real(data, length, freep, error);
  set_zip_missing(error);
  return nullptr;
}

int zip_close(zip_t* archive) {
  ZIP_REAL(zip_close);
  return real != nullptr ? real(archive) : -1;
}

void zip_discard(zip_t* archive) {
  ZIP_REAL(zip_discard);
  if (real != nullptr) real(archive);
}

int zip_delete(zip_t* archive, zip_uint64_t index) {
  ZIP_REAL(zip_delete);
  return real != nullptr ? real(archive, index) : -1;
}

zip_error_t* zip_get_error(zip_t* archive) {
  ZIP_REAL(zip_get_error);
  return real != nullptr ? real(archive) : zip_missing_error();
}

const char* zip_strerror(zip_t* archive) {
  ZIP_REAL(zip_strerror);
  return real != nullptr ? real(archive) : zip_missing_text();
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
  ZIP_REAL(zip_get_num_entries);
  return real != nullptr ? real(archive, flags) : -1;
}

const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  ZIP_REAL(zip_get_name);
  return real != nullptr ? real(archive, index, flags) : nullptr;
}

zip_int64_t zip_name_locate(zip_t* archive, const char* name, zip_flags_t flags) {
  ZIP_REAL(zip_name_locate);
  return real != nullptr ? real(archive, name, flags) : -1;
}

zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
  ZIP_REAL(zip_file_add);
  return real != nullptr ? real(archive, name, source, flags) : -1;
}

int zip_file_set_dostime(zip_t* archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date,
                         zip_flags_t flags) {
  ZIP_REAL(zip_file_set_dostime);
  return real != nullptr ? real(archive, index, time, date, flags) : -1;
}

int zip_file_set_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t system,
                                     zip_uint32_t attributes) {
  ZIP_REAL(zip_file_set_external_attributes);
  return real != nullptr ? real(archive, index, flags, system, attributes) : -1;
}

int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level) {
  ZIP_REAL(zip_set_file_compression);
  return real != nullptr ? real(archive, index, method, level) : -1;
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  ZIP_REAL(zip_fopen_index);
  return real != nullptr ? real(archive, index, flags) : nullptr;
}

zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t length) {
  ZIP_REAL(zip_fread);
  return real != nullptr ? real(file, buffer, length) : -1;
}

int zip_fclose(zip_file_t* file) {
  ZIP_REAL(zip_fclose);
  return real != nullptr ? real(file) : ZIP_ER_INTERNAL;
}

zip_error_t* zip_file_get_error(zip_file_t* file) {
  ZIP_REAL(zip_file_get_error);
  return real != nullptr ? real(file) : zip_missing_error();
}

zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length, int freep) {
  ZIP_REAL(zip_source_buffer);
  return real != nullptr ? real(archive, data, length, freep) : nullptr;
}

zip_source_t* zip_source_filep(zip_t* archive, FILE* file, zip_uint64_t start, zip_int64_t length) {
  ZIP_REAL(zip_source_filep);
  return real != nullptr ? real(archive, file, start, length) : nullptr;
}

void zip_source_free(zip_source_t* source) {
  ZIP_REAL(zip_source_free);
  if (real != nullptr) real(source);
}

void zip_source_keep(zip_source_t* source) {
  ZIP_REAL(zip_source_keep);
  if (real != nullptr) real(source);
}

int zip_source_open(zip_source_t* source) {
  ZIP_REAL(zip_source_open);
  return real != nullptr ? real(source) : -1;
}

zip_int64_t zip_source_read(zip_source_t* source, void* buffer, zip_uint64_t length) {
  ZIP_REAL(zip_source_read);
  return real != nullptr ? real(source, buffer, length) : -1;
}

int zip_source_close(zip_source_t* source) {
  ZIP_REAL(zip_source_close);
  return real != nullptr ? real(source) : -1;
}

zip_error_t* zip_source_error(zip_source_t* source) {
  ZIP_REAL(zip_source_error);
  return real != nullptr ? real(source) : zip_missing_error();
}

}  // extern "C"
