// The identity and credentials of this installation, carried into a
// restored database so that the restored program is still this device with
// its sign-in.
#include <fmt/format.h>

#include <array>
#include <utility>
#include <set>

#include "commands/support/backup/backup.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/integer.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"

namespace mq::backup {
namespace {

// A restored file without this device's id would be another device.
constexpr std::string_view kCarryOverContext = "Error guardando la identidad del equipo en la base restaurada";

Result<void> write_meta(db::Conn& c, std::string_view key, const std::string& value, std::string_view now) {
  TRY(db::execute(c, kCarryOverContext, "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)",
                  key, value, now));
  return success();
}

// Tables every version of the program has had: a file without one of them
// is no database of this program, whatever its integrity says.
constexpr std::array<std::string_view, 5> kProgramTables = {"app_meta", "sales", "payment_sales", "products_local",
                                                            "clients_local"};

Result<bool> has_table(db::Conn& c, std::string_view table) {
  return db::query_exists(
      c, "Error buscando las tablas del respaldo",
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", table);
}

// The positive companies the file names: its mark, its session's company and
// its companies rows.
Result<std::set<std::int64_t>> named_companies(db::Conn& c) {
  std::set<std::int64_t> named;
  const auto mark =
      TRY(db::query_value<std::string>(
          c, "Error leyendo la empresa del respaldo", "SELECT value FROM app_meta WHERE key = 'db_company_id'"));
  if (mark) {
    const auto id = text::parse_int64(*mark);
    if (id && *id > 0) named.insert(*id);
  }
  for (const char* sql : {"SELECT empresa_id FROM auth_session WHERE id = 1 AND empresa_id > 0",
                          "SELECT remote_id FROM companies WHERE remote_id > 0"}) {
    auto st = TRY(c.prepare(sql));
    while (TRY(st.step())) named.insert(st.int64(0));
  }
  return named;
}

}  // namespace

Result<std::optional<std::int64_t>> restore_company(const RequestCtx& ctx, db::Conn& c) {
  if (const std::int64_t signed_in = TRY(read_current_empresa_id(ctx, c)); signed_in > 0) {
    return std::optional<std::int64_t>(signed_in);
  }
  const auto mark = TRY(db::query_value<std::string>(c, "Error leyendo la empresa de la base de datos",
                                                     "SELECT value FROM app_meta WHERE key = 'db_company_id'"));
  const auto id = mark ? text::parse_int64(*mark) : std::nullopt;
  if (id && *id > 0) return id;
  return std::optional<std::int64_t>();
}

Result<void> check_restored_database(db::Conn& c, std::optional<std::int64_t> company) {
  for (const auto table : kProgramTables) {
    if (!TRY(has_table(c, table))) return Error{"El respaldo no es una base de datos de Merquelia; no se restauró."};
  }
  if (!company) return success();
  const std::set<std::int64_t> named = TRY(named_companies(c));
  if (named.empty()) {
    return Error{fmt::format("El respaldo no indica su empresa; no se restauró sobre la empresa #{}.", *company)};
  }
  for (const std::int64_t other : named) {
    if (other != *company) {
      return Error{fmt::format("El respaldo es de otra empresa (#{}); esta instalación trabaja con la empresa #{}.",
                               other, *company)};
    }
  }
  return success();
}

Result<RestoreCarryOver> read_restore_carry_over(db::Database& db) {
  constexpr std::string_view kContext = "Error leyendo la identidad del equipo";
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  RestoreCarryOver carried;
  carried.device_id =
      TRY(db::query_value<std::string>(c, kContext, "SELECT value FROM app_meta WHERE key = 'device_id'"));
  carried.cloud_access_token =
      TRY(db::query_value<std::string>(c, kContext, "SELECT value FROM app_meta WHERE key = 'cloud_access_token'"));
  carried.cloud_token_issued_at = TRY(
      db::query_value<std::string>(c, kContext, "SELECT value FROM app_meta WHERE key = 'cloud_token_issued_at'"));
  return carried;
}

Result<void> write_restore_carry_over(db::Conn& c, const RestoreCarryOver& carried, std::string_view now) {
  // One commit, so that its outcome can be read back whole.
  auto tx = db::savepoint_in(c, "carry_over");
  if (!tx.ok()) return db::db_error(kCarryOverContext, tx.error());
  if (carried.device_id) TRY(write_meta(c, "device_id", *carried.device_id, now));
  if (carried.cloud_access_token) {
    TRY(write_meta(c, "cloud_access_token", *carried.cloud_access_token, now));
    TRY(db::execute(c, kCarryOverContext, "UPDATE auth_session SET access_token = ?1 WHERE id = 1",
                    *carried.cloud_access_token));
  }
  if (carried.cloud_token_issued_at) TRY(write_meta(c, "cloud_token_issued_at", *carried.cloud_token_issued_at, now));
  if (carried.cloud_restore_at) {
    TRY(db::execute(c, "Error guardando la fecha de restauración",
                    "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('last_cloud_restore_at', ?1, ?1)",
                    *carried.cloud_restore_at));
  }
  return tx->commit(kCarryOverContext);
}

namespace {

Result<std::unique_ptr<db::Conn>> open_replacement(const std::filesystem::path& file) {
  auto opened = db::open_outside_connection(file);
  if (!opened.ok()) {
    return Error{fmt::format("Error abriendo base de datos para restaurar: {}", opened.error().message)};
  }
  return std::move(opened).value();
}

// Whether the file holds every carried value: the read-back of a carry-over
// whose commit the disk left untold.
Result<bool> carried_over_in(db::Conn& c, const RestoreCarryOver& carried) {
  const std::pair<std::string_view, const std::optional<std::string>*> values[] = {
      {"device_id", &carried.device_id},
      {"cloud_access_token", &carried.cloud_access_token},
      {"cloud_token_issued_at", &carried.cloud_token_issued_at},
      {"last_cloud_restore_at", &carried.cloud_restore_at}};
  for (const auto& [key, value] : values) {
    if (!*value) continue;
    const auto stored = TRY(db::query_value<std::string>(c, kCarryOverContext,
                                                         "SELECT value FROM app_meta WHERE key = ?1", key));
    if (stored != **value) return false;
  }
  if (carried.cloud_access_token) {
    const bool stale = TRY(db::query_exists(c, kCarryOverContext,
                                            "SELECT 1 FROM auth_session WHERE id = 1 AND access_token IS NOT ?1",
                                            *carried.cloud_access_token));
    if (stale) return false;
  }
  return true;
}

Result<void> check_replacement(db::Conn& c, std::optional<std::int64_t> company) {
  // A check that could not read the file says why in its own words: only a
  // file the check read and found wrong is called damaged.
  constexpr std::string_view kUnchecked = "Error verificando la base de respaldo";
  auto check = c.prepare("PRAGMA integrity_check;");
  if (!check.ok()) return db::db_error(kUnchecked, check.error());
  auto row = check->step();
  if (!row.ok()) return db::db_error(kUnchecked, row.error());
  const std::string verdict = *row ? check->text(0) : std::string("error");
  if (verdict != "ok") return db::failed_integrity_check("Fallo de integridad en base de respaldo", verdict, db::CheckedFile::Copy);
  return check_restored_database(c, company);
}

}  // namespace

Result<void> check_replacement_database(std::optional<std::int64_t> company, const std::filesystem::path& file) {
  const auto c = TRY(open_replacement(file));
  const auto checked = check_replacement(*c, company);
  c->close().ignore("the check is the answer; the copy is not used again");
  return checked;
}

Result<void> restore_carry_over(const RestoreCarryOver& carried, std::optional<std::int64_t> company,
                                const std::filesystem::path& file) {
  auto c = TRY(open_replacement(file));
  TRY(check_replacement(*c, company));
  return stage_carry_over(std::move(c), carried, file);
}

Result<void> stage_carry_over(std::unique_ptr<db::Conn> c, const RestoreCarryOver& carried,
                              const std::filesystem::path& file) {
  if (auto written = write_restore_carry_over(*c, carried, time::now_rfc3339()); !written.ok()) {
    if (written.error().kind != ErrorKind::Unconfirmed) return written;
    // The copy is the program's own file, and nothing else has it open:
    // opened again, it reads as the disk kept it.
    c->close().ignore("the copy is opened again right below, which tells what it holds");
    c = TRY(open_replacement(file));
    const auto kept = carried_over_in(*c, carried);
    if (!kept.ok() || !*kept) {
      return Error{std::string(kCarryOverContext) + ": no se pudo escribir en la copia preparada; no se restauró"};
    }
  }
  // The identity folded into the file itself, checked: the close folds the
  // log in without a word when a write of it fails, and the file moves into
  // place without its log.
  {
    auto checkpoint = c->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!checkpoint.ok()) return db::db_error(kCarryOverContext, checkpoint.error());
    auto folded = checkpoint->step();
    if (!folded.ok()) return db::db_error(kCarryOverContext, folded.error());
    if (*folded && checkpoint->int64(0) != 0) {
      return Error{std::string(kCarryOverContext) + ": la copia sigue en uso por otra conexión", ErrorKind::Busy};
    }
  }
  if (auto closed = c->close(); !closed.ok()) return db::db_error(kCarryOverContext, closed.error());
  return success();
}

}  // namespace mq::backup
