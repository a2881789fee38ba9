// Brings a company database of any age to the current schema and data. Runs
// at every start, after a restore and after a company switch. Every step
// changes nothing once its work is done, and one-off data repairs mark
// themselves done with an app_meta key; so the schema work runs only when
// the file's stored check (app_meta "schema_steps_check") does not show a
// complete pass of this build's steps with no schema change since. Otherwise
// only the data steps run: the settings, seeds and clean-ups of rows the
// program writes, and the named data migrations; with nothing to do they
// write nothing.
//
// Failures come in three classes. Fatal ones end the run with the database
// error's text and leave the database as it was before the run. Logged ones
// write an error line (target "app_lib::db") and the run goes on. Ignored
// ones leave no trace. A failed named data migration is logged, leaves none
// of its changes behind, stays unmarked, and runs again at the next start.
#pragma once

#include <string_view>

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/result.hpp"

namespace mq::db {

// The log target of the schema work and the data migrations.
inline constexpr std::string_view kDbLogTarget = "app_lib::db";

// Locks the connection and creates the schema in one transaction, then locks
// again for the pulled restaurant-order tables. The error is the text of the
// database error that stopped it; nothing of the failed lock hold stays.
// Last, at every run, the planner's statistics become the program's own
// (db/planner_statistics) when the file holds others; a failure there is
// logged.
Result<void> migrate(Database& db);

// Every creation script, column addition, seed and data step, then the index
// script and the named data migrations. The caller holds the lock; the work
// runs inside a savepoint, so a fatal failure undoes all of it.
Result<void> create_schema(Conn& c);

// The index script and the named data migrations. Never fails: failures are
// logged, and a migration that failed is retried at the next run. Answers
// whether everything succeeded.
[[nodiscard]] bool create_indexes_and_data_migrations(Conn& c);

// The named data migrations alone, as the full pass runs them after the
// index script; a start that skips the schema work still runs them. Answers
// whether every one succeeded.
[[nodiscard]] bool run_data_migrations(Conn& c);

// The named data migrations, one line each (name, marking, prerequisite),
// in their order: part of the fingerprint of the full pass.
std::string data_migrations_text();

// Runs one named data migration exactly as the start-up does (its marker
// guards it; a failure leaves none of its changes). The caller holds the
// lock. The error is the database's, or names a migration that is unknown.
Result<void> run_named_data_migration(Conn& c, std::string_view name);

// Adds `definition` (the full column definition, name first, as in a
// creation statement) to `table` unless a column named exactly `column`
// (case-sensitive) exists. Returns the engine's error unchanged: "no such
// table" for a missing table, "duplicate column name" when the column exists
// in another letter case.
Result<void> ensure_column(Conn& c, std::string_view table, std::string_view column,
                           std::string_view definition);

}  // namespace mq::db
