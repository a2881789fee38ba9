// The supplier import a paired terminal's user runs on this desktop: the
// session's permission, then the page's import.
#include "commands/catalog/imports/operations.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::imports {

Result<json::Json> lan_bulk_import_suppliers(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  auto g = db->lock();
  if (!TRY(has_permission(call.ctx, g.conn(), "Purchases_add"))) {
    return Error{"No tienes permiso para importar proveedores."};
  }
  const auto items = TRY(command::lan_read_arg<std::vector<SupplierImportRow>>(call, "items"));
  return json::encode(TRY(import_suppliers(call.ctx, g, items)));
}

}  // namespace mq::imports
