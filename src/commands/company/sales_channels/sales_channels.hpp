// The sales-channel configuration this desktop adopted from the cloud: the
// newest record of the signed-in company, kept in app_meta, with a frozen
// copy of every pending change until its warehouse's revision moves past it.
// What the master-data fetch and import call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command/request_ctx.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::sales_channels {

// The object's member as a JSON integer within the signed 64-bit range; none
// for a missing member, another kind or a non-object.
std::optional<std::int64_t> channel_member_integer(const json::Json& object, std::string_view key);

// The stored configuration of the request's company, with the pending
// changes its frozen copies still hold and `local_device_id` added; none when
// nothing is stored, it is no JSON object or it belongs to another company.
// A failed read is an error: the revision and adoption guards decide on it.
// Writes nothing. The caller holds the database lock.
Result<std::optional<json::Json>> load_sales_channels_config(const RequestCtx& ctx, db::Conn& c);

// Stores `record` (an object) for the request's company unless the stored
// one is newer, and freezes or retires the pending change of each warehouse.
// Fails with "Configuración de canales inválida." for anything but an
// object, "La empresa conserva sus canales por almacén." when it would leave
// the per-warehouse mode, or the engine's error text. Opens no transaction:
// a caller that needs all or nothing runs it inside its own.
Result<void> save_sales_channels_config(const RequestCtx& ctx, db::Conn& c, const json::Json& record,
                                        std::string_view updated_at);

// The outbox event ids (sorted, once each) this device must still send for
// the channel adoptions it prepared: of every warehouse of `config` in
// adoption that requires `device_id`, the frontier stored with its request.
// Empty when `config` belongs to another company than `empresa_id`. Fails
// with "Solicitud de recuperación inválida" for a request id that is not
// text, "Falta el registro original de las operaciones por sincronizar" for
// a prepared adoption without its frontier, or the reader's text.
Result<std::vector<std::string>> load_warehouse_adoption_state(db::Conn& c, const json::Json& config,
                                                               std::int64_t empresa_id, std::string_view device_id);

}  // namespace mq::sales_channels
