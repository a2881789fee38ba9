/*
 * Connects the sales operations to the command table, to its LAN steps and to the start-up. Each
 * kind pairs a record name with the check of who may see such a record, and a command's `names`
 * ties one of its arguments to a kind. Checks given through `first` come ahead of those on the
 * named records.
 */
#include "commands/catalog/inventory/inventory.hpp"
#include "commands/selling/sales/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::sales {

// A payment of a sale: without `record_view` only the acting user's own and
// those of no user of this desktop (0: the cloud's); another's is "Pago no
// encontrado", as the list leaves it out.
Result<void> require_sale_payment_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  // A holder of the right passes without the payment being read.
  if (TRY(has_permission(ctx, c, "record_view"))) return success();
  const auto owner = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo el pago", "SELECT user_id FROM payment_sales WHERE local_id = ?1", std::string(local_id)));
  // An id with no payment row passes here as well. The acting user is read last, only when the
  // owner is some user: owner 7 seen by user 3 is refused, owner 0 is not.
  if (!owner || *owner == 0 || *owner == TRY(read_current_user_id(ctx, c))) return success();
  return Error{"Pago no encontrado"};
}

namespace {

// The company a sale's cloud context asks before the sale is looked at.
Result<void> cloud_context_first(const RequestCtx& ctx, db::Conn& c) {
  // An id of 0 or below counts as no active company.
  if (TRY(read_current_empresa_id(ctx, c)) < 1) return Error{"No hay una empresa activa para procesar la anulación."};
  return success();
}

// The right a deletion asks before its sales are looked at.
Result<void> delete_sales_first(const RequestCtx& ctx, db::Conn& c) {
  // Asked first, so a user without the right gets this refusal whichever sales the request names.
  if (!TRY(has_permission(ctx, c, "Sales_delete"))) return Error{"No tienes permiso para eliminar ventas."};
  return success();
}

}  // namespace

void register_sales(command::CommandTable& t) {
  // The first text is the name the commands below use in `names`. A sale and a receivable share
  // the `sales` table but have different checks, so the kind a command picks decides who may use
  // it on a sale.
  t.add_kind({"sale", "sales", require_sale_in_view});
  t.add_kind({"receivable", "sales", require_receivable_in_view});
  t.add_kind({"sale_payment", "payment_sales", require_sale_payment_in_view});
  // The dotted paths reach into the nested request, to the quotation and the work order the sale
  // is made from.
  t.add(CMD("create_sale",      Sync, create_sale,      "request").names("request.sale.quotation_local_id", "quotation").names("request.sale.work_order_local_id", "work_order"));
  t.add(CMD("check_line_stock", Read, check_line_stock, "warehouseId", "productId", "quantity", "saleUnitId",
            "productName"));
  t.add(CMD("get_tax_codes", Read, get_tax_codes));

  // Later payments.
  t.add(CMD("add_sale_payment", Sync, add_sale_payment, "saleLocalId", "paymentMethodId", "amount", "change",
            "notes").names("saleLocalId", "receivable"));

  // The sales list and what the page does with one stored sale.
  t.add(CMD("get_sales",                  Read, get_sales,                  "page", "perPage", "search", "sortBy",
            "sortOrder", "dateFrom", "dateTo", "paymentStatus", "receiptType", "userFilter"));
  t.add(CMD("get_sale_detail",            Read, get_sale_detail,            "localId").names("localId", "sale"));
  t.add(CMD("delete_sales",               Sync, delete_sales,               "localIds").names("localIds", "sale")
                                             .first(delete_sales_first));
  t.add(CMD("get_sale_cloud_context",     Read, get_sale_cloud_context,     "saleLocalId").names("saleLocalId", "sale")
                                             .first(cloud_context_first));
  t.add(CMD("get_sale_retention_context", Read, get_sale_retention_context, "saleLocalId").names("saleLocalId", "sale"));
  t.add(CMD("open_cloud_web",             Read, open_cloud_web,             "path"));

  // The argument names repeat those of the command above, in the same order; a change to one list
  // belongs in the other.
  t.add_lan({"check_line_stock", &command::lan_record_step<&check_line_stock, "warehouseId", "productId", "quantity",
                                                            "saleUnitId", "productName">});
  // These operations have LAN functions of their own instead of the generic record step.
  // get_tax_codes and open_cloud_web get no LAN step here.
  t.add_lan({"create_sale",      &lan_create_sale});
  t.add_lan({"add_sale_payment", &lan_add_sale_payment});
  t.add_lan({"get_sales",        &lan_get_sales});
  t.add_lan({"get_sale_detail",  &lan_get_sale_detail});
  t.add_lan({"delete_sales",     &lan_delete_sales});
  t.add_lan({"get_sale_cloud_context",     &command::lan_record_step<&get_sale_cloud_context, "saleLocalId">});
  t.add_lan({"get_sale_retention_context", &command::lan_record_step<&get_sale_retention_context, "saleLocalId">});
}

// Puts stock_held_of_product into the shared state as a function, so that code holding the
// inventory state can ask what open orders hold without calling the sales code by name.
void register_sales_startup(startup::StartupSteps& steps) {
  steps.add({"open_order_holds", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               app.keep_state<inventory::OpenOrderHolds>().of = stock_held_of_product;
               return success();
             }});
}

}  // namespace mq::sales
