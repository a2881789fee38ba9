// The support operations on database files: the automatic and the exported
// copy, the switch to another profile, the reset to an empty database and
// the import of a backup as a profile of its own.
#include <fmt/format.h>
#include <re2/re2.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "commands/support/backup/backup.hpp"
#include "commands/support/support/operations.hpp"
#include "core/command/gate.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/uuid.hpp"
#include "core/time/local_stamp.hpp"
#include "db/queries/meta_queries.hpp"
#include "platform/file_sync.hpp"
#include "platform/open_external.hpp"
#include "startup/shared_states.hpp"
#include "database_files/database_file.hpp"
#include "updater/program_exit.hpp"

namespace mq::support {
namespace {

namespace fs = std::filesystem;
using database_files::DbProfile;
using database_files::DbProfilesState;

bool has_profile(const DbProfilesState& state, std::string_view slug) {
  return std::any_of(state.profiles.begin(), state.profiles.end(),
                     [&](const auto& profile) { return profile.slug == slug; });
}

Result<fs::path> ensure_support_folder(const fs::path& folder) {
  if (auto made = backup::make_private_folder(folder); !made.ok()) {
    return Error{fmt::format("Error creando directorio {}: {}", folder.string(), made.error().message)};
  }
  return folder;
}

// The active database as one committed state in "backups"; nothing when its
// file is not there.
Result<void> create_auto_backup(db::Database& db) {
  std::error_code ec;
  if (!fs::exists(database_files::active_db_path(db.data_dir()), ec)) return success();
  const fs::path folder = TRY(ensure_support_folder(db.data_dir() / "backups"));
  const fs::path target = folder / ("auto_" + time::local_file_stamp(time::now()) + ".db");
  if (auto copied = database_files::copy_live_database(db, target); !copied.ok()) {
    return Error{fmt::format("Error creando respaldo automático: {}", copied.error().message)};
  }
  return success();
}

void restart_after_support_swap() {
  auto restarted = updater::restart_after_swap();
  if (!restarted.ok()) {
    log::warn(kSupportLogTarget,
              fmt::format("No se pudo reiniciar; se sigue con la nueva base de datos: {}", restarted.error().message));
  }
}

// Makes `next` the profile list and moves the live database onto its active
// file, with the road closed from the backup on: a failure puts `previous`
// back and leaves the program on its old file.
Result<void> move_to_profile(db::Database& db, command::Gate& gate, const DbProfilesState& previous,
                             const DbProfilesState& next, const std::string& announcement) {
  const fs::path& data_dir = db.data_dir();
  const auto road_closed = TRY(gate.close_for_swap(database_files::kSwapWait));
  TRY(create_auto_backup(db));
  const fs::path from = database_files::active_db_path(data_dir);
  TRY(database_files::save_db_profiles(data_dir, next));
  log::info(kSupportLogTarget, announcement);
  database_files::DatabaseSwap swap;
  swap.file = database_files::active_db_path(data_dir);
  swap.from = from;
  swap.release_failed = "Error cerrando BD: ";
  swap.reopen_failed = "Error abriendo BD: ";
  swap.migrate_failed = "Error migrando BD: ";
  swap.on_going_back = [&] {
    database_files::save_db_profiles(data_dir, previous)
        .ignore("going back already: the swap's own error is the answer");
  };
  return database_files::swap_database_file(db, road_closed, swap);
}

// Opened once, as it is now: a device or a FIFO behind the name would be
// copied without end or wait for ever. Each refusal is the caller's.
Result<platform::RegularFile> open_named_file(const fs::path& file, std::string missing, std::string not_regular,
                                              std::string_view failed) {
  auto opened = platform::open_regular_file(file);
  if (!opened.ok() && opened.error().kind == ErrorKind::NotFound) return Error{std::move(missing)};
  if (!opened.ok() && opened.error().kind == ErrorKind::InvalidArgs) return Error{std::move(not_regular)};
  if (!opened.ok()) return Error{std::string(failed) + opened.error().message};
  return std::move(opened).value();
}

// A bare file name: no folder part, nothing that walks out of "backups".
bool bare_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

fs::path real_profile_file(const fs::path& data_dir, const std::string& file) {
  const fs::path path(file);
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path.is_absolute() ? path : data_dir / path, ec);
  return ec ? path : real;
}

// A slug no profile has, whose file no profile names either: the copy must
// never land on a database in use (a list written by hand, an older
// program's).
std::string unique_slug(const fs::path& data_dir, const DbProfilesState& state, const std::string& base) {
  const auto taken = [&](const std::string& slug) {
    if (has_profile(state, slug)) return true;
    const fs::path file = real_profile_file(data_dir, "databases/" + slug + ".db");
    return std::any_of(state.profiles.begin(), state.profiles.end(), [&](const auto& profile) {
      return real_profile_file(data_dir, profile.file) == file;
    });
  };
  if (!taken(base)) return base;
  for (int n = 2;; ++n) {
    std::string candidate = fmt::format("{}-{}", base, n);
    if (!taken(candidate)) return candidate;
  }
}

// What a restore lets take the active file's place: the program's tables,
// intact, of this installation's company.
Result<void> check_import_to_activate(const RequestCtx& ctx, db::Database& db, const fs::path& copy) {
  std::optional<std::int64_t> company;
  {
    auto guard = db.lock();
    company = TRY(backup::restore_company(ctx, guard.conn()));
  }
  return backup::check_replacement_database(company, copy);
}

}  // namespace

std::string slugify_profile_name(std::string_view name) {
  if (text::trim_unicode_space(name).empty()) return "base";
  static const RE2 kNotLetterOrDigit(R"([^\p{L}\p{N}]+)");
  std::string slug = text::unicode_lower(name);
  RE2::GlobalReplace(&slug, kNotLetterOrDigit, "-");
  const auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "";
  slug.erase(0, first);
  slug.erase(slug.find_last_not_of('-') + 1);
  return slug;
}

Result<void> support_switch_profile(const RequestCtx& ctx, db::Database& db, command::Gate& gate,
                                    SupportSessionState& session, const std::string& slug) {
  TRY(require_support_session(session));
  const DbProfilesState previous = database_files::load_db_profiles(db.data_dir());
  if (slug == previous.active) return Error{"Ese perfil ya es el activo."};
  if (!has_profile(previous, slug)) return Error{fmt::format("Perfil '{}' no encontrado.", slug)};
  DbProfilesState next = previous;
  next.active = slug;
  // The profile's file passes the restore's gate: an import that was not
  // made active at once must not become the active file this way.
  const fs::path file = database_files::profile_db_path(db.data_dir(), next);
  {
    const auto opened = TRY(open_named_file(file, fmt::format("El archivo del perfil '{}' no existe.", slug),
                                            fmt::format("El archivo del perfil '{}' no es un archivo regular.", slug),
                                            "Error leyendo el perfil: "));
    TRY(backup::check_database_file(opened, db.data_dir()));
  }
  TRY(check_import_to_activate(ctx, db, file));
  TRY(move_to_profile(db, gate, previous, next,
                      fmt::format("Soporte: cambiando a perfil '{}', reiniciando...", slug)));
  restart_after_support_swap();
  return success();
}

Result<void> support_reset_db(db::Database& db, command::Gate& gate, SupportSessionState& session) {
  TRY(require_support_session(session));
  const fs::path active = database_files::active_db_path(db.data_dir());
  const auto road_closed = TRY(gate.close_for_swap(database_files::kSwapWait));
  // Read before anything is written: a hash that cannot be read is not "no
  // password", and a reset without it would lock the technician out.
  std::optional<std::string> password_hash;
  {
    auto guard = db.lock();
    password_hash =
        TRY(db::read_meta_text(guard.conn(), "Error leyendo la contraseña de soporte", "support_password_hash"));
  }
  TRY(create_auto_backup(db));
  // An empty file, staged and checked like any replacement, then migrated.
  const fs::path empty = fs::path(active.string() + "." + text::random_uuid() + ".empty");
  if (auto created = platform::replace_file(empty, ""); !created.ok()) {
    return Error{fmt::format("Error eliminando archivo de BD: {}", created.error().message)};
  }
  log::info(kSupportLogTarget, "Soporte: reset total de BD, reiniciando...");
  database_files::DatabaseSwap swap;
  swap.file = active;
  swap.replacement = empty;
  swap.release_failed = "Error cerrando BD: ";
  swap.replace_failed = "Error eliminando archivo de BD: ";
  swap.reopen_failed = "Error abriendo BD: ";
  swap.migrate_failed = "Error migrando BD: ";
  // The support password is the deployment's, not the shop's data: the
  // technician who reset the database must still be able to open support,
  // so a new file without it does not take the old one's place.
  if (password_hash) {
    swap.after_migration = [&]() -> Result<void> {
      auto guard = db.lock();
      if (auto kept = db::set_meta_value(guard.conn(), "support_password_hash", *password_hash); !kept.ok()) {
        return Error{"Error conservando la contraseña de soporte: " + kept.error().message};
      }
      return success();
    };
  }
  auto swapped = database_files::swap_database_file(db, road_closed, swap);
  (void)::unlink(empty.c_str());
  if (!swapped.ok()) return std::move(swapped).error();
  restart_after_support_swap();
  return success();
}

Result<std::optional<DbProfile>> support_import_from_backup(const RequestCtx& ctx, db::Database& db,
                                                            command::Gate& gate,
                                                            SupportSessionState& session,
                                                            const std::string& backup_filename,
                                                            const std::string& name, bool make_active) {
  TRY(require_support_session(session));
  const fs::path& data_dir = db.data_dir();
  const fs::path source = data_dir / "backups" / backup_filename;
  std::error_code ec;
  if (!bare_file_name(backup_filename) || !fs::exists(source, ec) || fs::is_directory(source, ec)) {
    return Error{fmt::format("El backup '{}' no existe.", backup_filename)};
  }
  const auto opened = TRY(open_named_file(source, fmt::format("El backup '{}' no existe.", backup_filename),
                                          fmt::format("El backup '{}' no es un archivo regular.", backup_filename),
                                          "Error leyendo el backup: "));
  if (source.extension() != ".db") return Error{"El archivo debe ser una base de datos .db"};
  TRY(backup::check_database_file(opened, data_dir));

  const DbProfilesState previous = database_files::load_db_profiles(data_dir);
  const std::string slug = unique_slug(data_dir, previous, slugify_profile_name(name));
  const fs::path folder = TRY(ensure_support_folder(data_dir / "databases"));
  const fs::path copy = folder / (slug + ".db");
  if (auto copied = platform::copy_file_synced(opened, copy); !copied.ok()) {
    return Error{fmt::format("Error copiando base de datos: {}", copied.error().message)};
  }
  DbProfile profile{slug, text::trim_unicode_space(name).empty() ? backup_filename : name, "databases/" + slug + ".db"};
  DbProfilesState next = previous;
  next.profiles.push_back(profile);
  // A profile can become the active file later (support_switch_profile),
  // so what a restore refuses is no profile either.
  auto moved = check_import_to_activate(ctx, db, copy);
  if (moved.ok() && !make_active) moved = database_files::save_db_profiles(data_dir, next);
  if (moved.ok() && !make_active) return std::optional<DbProfile>(std::move(profile));
  next.active = slug;
  if (moved.ok()) moved = move_to_profile(db, gate, previous, next,
                               fmt::format("Soporte: activando perfil '{}', reiniciando...", slug));
  if (!moved.ok()) {
    // The program stays on its old file and list: the copy would be a file
    // no profile names.
    (void)::unlink(copy.c_str());
    return std::move(moved).error();
  }
  restart_after_support_swap();
  return std::optional<DbProfile>();
}

Result<std::string> support_export_db(db::Database& db, SupportSessionState& session) {
  TRY(require_support_session(session));
  const fs::path folder = TRY(ensure_support_folder(db.data_dir() / "backups"));
  const std::string name = "export_" + time::local_file_stamp(time::now()) + ".db";
  if (auto copied = database_files::copy_live_database(db, folder / name); !copied.ok()) {
    return Error{fmt::format("Error exportando base de datos: {}", copied.error().message)};
  }
  log::info(kSupportLogTarget, fmt::format("Exportación de soporte: {}", (folder / name).string()));
  platform::open_external(folder.string()).ignore("the copy is written; opening its folder is a courtesy");
  return name;
}

}  // namespace mq::support
