// Local backups: copies of the active database in the backup folder, and
// putting one (or a backup package) back. What other units may call: the
// carry-over of this installation's identity into a restored database, which
// the cloud restore applies too. The backup screen's settings and log
// commands are reached through the commands only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq {
namespace command { class CommandTable; }
namespace db { class Conn; class Database; }
namespace startup { class StartupSteps; }
void register_backup(command::CommandTable& t);
// At the start, the folders of restores a killed run left behind go.
void register_backup_startup(startup::StartupSteps& steps);
}  // namespace mq

namespace mq::platform { class RegularFile; }

namespace mq::backup {

// A file offered as a database, judged by its first bytes and its size
// before anything of it is copied (a huge file that is no database would
// fill the disk first): SQLite's header ("El respaldo no es una base de
// datos de Merquelia; no se restauró." for anything else, an empty file
// included), a page size SQLite can have and a size of whole pages ("El
// respaldo está dañado: su tamaño no corresponde a una base de datos; no se
// restauró."). `header` is the file's first bytes, as many as it has up to
// 100.
Result<void> check_database_header(std::string_view header, std::uint64_t size);

// The same on an open file (its first bytes read in place), then its size
// against the room free in `destination_folder`, where it is to be copied
// ("No hay espacio libre suficiente para copiar el respaldo (… MB)."). A
// failed read is "Error leyendo el respaldo: " and the system's text.
Result<void> check_database_file(const platform::RegularFile& file, const std::filesystem::path& destination_folder);

// What a restore carries from the running database into the restored one.
// An absent value is not written. The token is the stored, protected text,
// never opened.
struct RestoreCarryOver {
  std::optional<std::string> device_id;              // app_meta device_id
  std::optional<std::string> cloud_access_token;     // app_meta cloud_access_token
  std::optional<std::string> cloud_token_issued_at;  // app_meta cloud_token_issued_at
  std::optional<std::string> cloud_restore_at;       // app_meta last_cloud_restore_at: a cloud restore's time
};

// The three app_meta values of the running database, read under its lock in
// that order. A missing row or a NULL leaves its value absent; a failed read
// is an error, since the restored file would then be another device.
Result<RestoreCarryOver> read_restore_carry_over(db::Database& db);

// The company a restored file must belong to: the signed-in company, else
// the one the running file is marked for (app_meta db_company_id); none on
// an installation that has neither yet. A failed read is an error: read as
// none it would let another company's file in.
Result<std::optional<std::int64_t>> restore_company(const RequestCtx& ctx, db::Conn& c);

// Whether the file on `c` can take the active database's place: it holds
// the program's tables ("El respaldo no es una base de datos de Merquelia;
// no se restauró.": an empty file, another program's database), and, when a
// company is given, it names a company (its db_company_id, its session's
// company, its companies rows: "El respaldo no indica su empresa; no se
// restauró sobre la empresa #….") and every one it names is that one ("El
// respaldo es de otra empresa (#…); esta instalación trabaja con la empresa
// #…."). A failed read is the engine's text.
Result<void> check_restored_database(db::Conn& c, std::optional<std::int64_t> company);

// Writes the carried values into the database file `file` on a connection of
// its own: the file must first pass PRAGMA integrity_check, else "Fallo de
// integridad en base de respaldo: " and the check's first row ("error" when
// the check cannot run), then check_restored_database for `company`, and
// nothing is written. A file that cannot be opened is "Error abriendo base
// de datos para restaurar: …". The writes themselves are those of
// write_restore_carry_over.
Result<void> restore_carry_over(const RestoreCarryOver& carried, std::optional<std::int64_t> company,
                                const std::filesystem::path& file);

// The writes of restore_carry_over on the checked copy `file` already open
// on `c`, which nothing else has open; `c` is closed after. A commit the
// disk left untold is read back on the copy opened again, so a failure is a
// plain refusal ("…: no se pudo escribir en la copia preparada; no se
// restauró"), never an unknown outcome: the copy is not in use yet.
Result<void> stage_carry_over(std::unique_ptr<db::Conn> c, const RestoreCarryOver& carried,
                              const std::filesystem::path& file);

// The gate of restore_carry_over alone (the integrity check, then
// check_restored_database for `company`), on a connection of its own to
// `file`, with the same texts; nothing is written. Every road that makes a
// file the active one passes it too: a support import, whether it makes its
// copy active or not, and the switch to a profile.
Result<void> check_replacement_database(std::optional<std::int64_t> company, const std::filesystem::path& file);

// The writes alone, on a connection to the restored file, each only when its
// value is carried, with `now` (RFC 3339 UTC) as their updated_at:
// device_id; cloud_access_token, then auth_session row 1's access_token;
// cloud_token_issued_at; last_cloud_restore_at (value and updated_at its
// time, "Error guardando la fecha de restauración"). A failed write fails
// the restore: the file would be another device, or signed out.
Result<void> write_restore_carry_over(db::Conn& c, const RestoreCarryOver& carried, std::string_view now);

// Whether a path the page or a terminal gives may be written, replaced or
// deleted: refused ("No se puede usar un archivo propio del programa como
// destino: …") when it leads to a file of the data folder, the log folder or
// the key folder, to a company database the profiles name or one of its
// -wal, -shm, -journal companions (wherever it lies, under another name
// too), or to a backup in the chosen backup folder. The path is judged as
// the system follows it: links, "." and "..", repeated separators, a name
// not there yet under a linked folder. Every command that writes to such a
// path asks here first; a failed read of the backup folder refuses.
Result<void> refuse_kept_destination(db::Database& db, const std::filesystem::path& destination);

// Creates `folder` and its missing parents, each new one 0700; folders that
// exist are left as they are. The error is the system's text.
Result<void> make_private_folder(const std::filesystem::path& folder);

}  // namespace mq::backup
