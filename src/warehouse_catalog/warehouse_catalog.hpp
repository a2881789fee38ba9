// The company's warehouse catalogue: the guard every document writer runs
// before it writes a document for a warehouse, the default warehouse, the
// first warehouse of a new company, and the transaction in which a catalogue
// download is stored.
//
// Every operation answers its result or a Spanish sentence; a database
// failure answers the engine's own text. Functions taking a Guard work inside
// a savepoint of their own (an IMMEDIATE transaction when the caller has none
// open), so they may run inside the caller's transaction, and leave the
// database as it was when they fail. Functions taking a Conn only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/result.hpp"
#include "db/warehouse_catalog_tables.hpp"

namespace mq::warehouse_catalog {

// The catalogue's tables are created with the schema (db/).
using db::ensure_warehouse_catalog_tables;

// "Selecciona un almacén válido." when any id is not above 0 (without a
// signed-in user the caller passes 0), before reading anything; "El almacén
// no está disponible para esta empresa." when the warehouse is not a
// transactional warehouse of the company.
Result<void> ensure_transactional_warehouse(db::Conn& c, std::int64_t empresa_id, std::int64_t user_id,
                                            std::int64_t warehouse_id);

enum class BoxRequirement { PaidFromOpenBox, NoBoxNeeded };

// The warehouse to record for an expense. Paid from the open box, the box
// must be open with an active cash-turn reservation of this device, and the
// expense, the box and the reservation must name the same warehouse; then,
// in both modes, the transactional check decides.
Result<std::int64_t> ensure_expense_box(db::Conn& c, std::int64_t empresa_id, std::int64_t user_id,
                                        std::int64_t warehouse_id, std::optional<std::string_view> box_local_id,
                                        BoxRequirement requirement);

// Makes the warehouse the only default among the company's transactional
// warehouses; non-transactional ones keep their flag.
Result<void> set_default_warehouse(db::Guard& g, std::int64_t empresa_id, std::int64_t warehouse_id);

// The company's default warehouse when the catalogue does not say which one
// it is: the flagged one, the only one, the one of the open boxes, the one
// the documents use, or the first. Answers nullopt when the documents use
// several and no open box decides; records the choice where the rules say.
// `user_id` 0 stands for any user.
Result<std::optional<std::int64_t>> resolve_default_warehouse(db::Guard& g, std::int64_t empresa_id,
                                                              std::int64_t user_id);

// Gives a company without warehouses its first one, named `name`, default
// and transactional, with the id one above the highest of the whole table;
// then resolves the default warehouse. `now` is the time to store.
Result<void> ensure_company_warehouses(db::Guard& g, std::int64_t empresa_id, std::int64_t user_id,
                                       std::string_view name, std::string_view now);

// Opens the write transaction for storing a catalogue downloaded for
// `device_id`, after checking that the download belongs to this device. The
// caller writes and commits; dropping the transaction rolls it back.
Result<db::Tx> begin_catalog_import(db::Guard& g, std::string_view device_id);

}  // namespace mq::warehouse_catalog
