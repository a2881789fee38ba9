// The product steps a paired terminal runs on this desktop: the permission
// of the terminal's session first, then the same bodies as the page's
// commands, answered as JSON values.
#include "commands/catalog/products/operations.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::products {
namespace {

// Refused before anything is decoded.
template <class Request, class Body>
Result<json::Json> lan_product_step(const command::LanCall& call, std::string_view permission,
                                    std::string_view refusal, Body body) {
  auto* db = TRY(command::lan_database(call));
  auto g = db->lock();
  if (!TRY(has_permission(call.ctx, g.conn(), permission))) return Error{std::string(refusal)};
  const auto request = TRY(command::lan_read_arg<Request>(call, "request"));
  return json::encode(TRY(body(g, request)));
}

}  // namespace

Result<json::Json> lan_create_product(const command::LanCall& call) {
  return lan_product_step<ProductFormRequest>(
      call, "products_add", "No tienes permiso para crear productos.",
      [&](db::Guard& g, const ProductFormRequest& request) { return insert_product(call.ctx, g, request); });
}

Result<json::Json> lan_update_product(const command::LanCall& call) {
  return lan_product_step<UpdateProductRequest>(
      call, "products_edit", "No tienes permiso para editar productos.",
      [&](db::Guard& g, const UpdateProductRequest& request) { return edit_product(call.ctx, g, request); });
}

Result<json::Json> lan_bulk_update_product_taxes(const command::LanCall& call) {
  return lan_product_step<BulkUpdateTaxesRequest>(
      call, "products_edit", "No tienes permiso para editar productos.",
      [](db::Guard& g, const BulkUpdateTaxesRequest& request) { return apply_bulk_tax_update(g, request); });
}

}  // namespace mq::products
