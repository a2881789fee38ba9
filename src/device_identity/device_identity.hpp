// The device id: one UUID per installation ("xxxxxxxx-xxxx-xxxx-xxxx-
// xxxxxxxxxxxx", lower case). Three stores can hold it, in falling order of
// authority: the file "device_identity" in the data folder, the app_meta key
// "device_id" of the open database, and the machine identifier, from which the
// same id is derived again. The start-up settles it once per process with
// sync_device_identity; the rest of the program reads new_uuid_string or
// get_or_create_device_id.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::device_identity {

// The device id form of a UUID written as 32 hexadecimal digits, as the
// 36-character form, inside "{" and "}", or after "urn:uuid:" (either case,
// white space around ignored); nullopt for anything else.
std::optional<std::string> normalize_uuid_text(std::string_view text);
// Whether the text is one of those forms with nothing around it.
bool is_uuid_text(std::string_view text);

// The machine identifier in device id form, or nullopt when the system has
// none that reads as a UUID.
std::optional<std::string> read_machine_guid();

// The name-based (version 5, SHA-1) UUID of the program's fixed namespace and
// `machine_guid` (a device id form): the same machine gives the same id.
std::string derive_device_id(std::string_view machine_guid);

// Settles the device id: the file's UUID when it holds one (the file is then
// left as it is); else `stored_id` when it is a UUID; else the id derived
// from `machine_guid`; else a new random one. An id that did not come from
// the file is saved to it through "device_identity.tmp"; a failed save logs
// "[device] No se pudo guardar la identidad del equipo: ..." and the id is
// used all the same. The first id settled in the process is published and
// answered from then on. Never fails.
std::string sync_device_identity(const std::filesystem::path& data_dir,
                                 const std::optional<std::string>& stored_id,
                                 const std::optional<std::string>& machine_guid);

// The app_meta "device_id" value as stored, or nullopt when the row is
// missing, NULL or blank; a database error is returned.
Result<std::optional<std::string>> read_device_id(db::Conn& c);

// read_device_id under the database lock. An error is answered as "Error
// leyendo el identificador del dispositivo: …": taken for absent, it would
// settle another id and save it in the file.
Result<std::optional<std::string>> stored_device_id(db::Database& db);

// The stored id; when absent or blank, stores new_uuid_string with the
// current time first (replacing the blank value or adding the row) and reads
// it back: nullopt when it still is not there. A stored id that differs from
// the published one is answered unchanged.
Result<std::optional<std::string>> get_or_create_device_id(db::Conn& c);

// The published device id, or a new random UUID while none is published.
std::string new_uuid_string();

// Forgets the published id, so that a test can settle another one.
void for_test_forget_published_id();

}  // namespace mq::device_identity
