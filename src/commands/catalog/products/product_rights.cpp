// The product rights and their refusals, one sentence per right.
#include "commands/catalog/products/products.hpp"
#include "core/command/session.hpp"

namespace mq::products {

// The right is looked up on the connection passed in, so callers that already hold the database
// lock do not take it twice. A failed lookup returns its own error, not the refusal sentence.
Result<void> require_product_right(const RequestCtx& ctx, db::Conn& c, ProductRight right) {
  switch (right) {
    case ProductRight::Add:
      if (!TRY(has_permission(ctx, c, "products_add"))) return Error{"No tienes permiso para crear productos."};
      break;
    case ProductRight::Edit:
      if (!TRY(has_permission(ctx, c, "products_edit"))) return Error{"No tienes permiso para editar productos."};
      break;
    case ProductRight::Delete:
      if (!TRY(has_permission(ctx, c, "products_delete"))) return Error{"No tienes permiso para eliminar productos."};
      break;
  }
  // A new enumerator needs its own case above, since reaching this line grants the right.
  return success();
}

}  // namespace mq::products
