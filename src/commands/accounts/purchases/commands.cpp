/*
 * Fills the command table with the supplier, purchase and payable operations, once as ordinary
 * commands and once as steps for terminals on the local network. Both lists bind the same
 * functions, so a rule placed inside an operation holds on either path. Commands that act on an
 * existing purchase also declare where its id sits in their arguments, which ties them to the
 * record kind registered first, and may add a permission step that runs ahead of it. A separate
 * startup step hands the same record check to receipt printing.
 */
#include "commands/accounts/purchases/operations.hpp"
#include "commands/accounts/purchases/purchases.hpp"
#include "commands/printing/printer/printer.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::purchases {
namespace {

// The rights a command asks before its purchase is looked at.
Result<void> purchase_delete_first(const RequestCtx& ctx, db::Conn& c) {
  // Asked this early, a user without the right is told so, whatever the state of the purchase. The
  // deletion asks for the same right again under its lock, so the two must name the same
  // permission.
  if (!TRY(has_permission(ctx, c, "Purchases_delete"))) return Error{"No tienes permiso para eliminar compras."};
  return success();
}
// The company is read first because the payables right is asked for within it; a failed read ends
// the command here.
Result<void> payables_view_first(const RequestCtx& ctx, db::Conn& c) {
  return require_payables_view(ctx, c, TRY(read_current_empresa_id(ctx, c)));
}

}  // namespace

void register_purchases(command::CommandTable& t) {
  // The word "purchase" is the key that the names() calls below refer to. It brings together the
  // table that holds the record and the check that decides whether the user may see it.
  t.add_kind({"purchase", "purchases_local", require_purchase_in_view});
  t.add(CMD("get_suppliers",                   Read, get_suppliers,                   "search", "page", "perPage"));
  t.add(CMD("search_suppliers",                Read, search_suppliers,                "query"));
  t.add(CMD("create_supplier",                 Sync, create_supplier,                 "request"));
  t.add(CMD("update_supplier",                 Sync, update_supplier,                 "request"));
  t.add(CMD("create_purchase",                 Sync, create_purchase,                 "request"));
  t.add(CMD("get_purchases",                   Read, get_purchases,                   "search", "page", "perPage",
            "dateFrom", "dateTo", "paymentStatus"));
  t.add(CMD("get_purchase_detail",             Read, get_purchase_detail,             "localId")
                                                      .names("localId", "purchase"));
  t.add(CMD("delete_purchase",                 Sync, delete_purchase,                 "localId")
                                                      .names("localId", "purchase").first(purchase_delete_first));
  t.add(CMD("get_payables",                    Read, get_payables,                    "search", "page", "perPage"));
  t.add(CMD("get_payables_by_supplier",        Read, get_payables_by_supplier,        "supplierLocalId",
            "supplierRemoteId"));
  t.add(CMD("get_purchase_payments",           Read, get_purchase_payments,           "localId")
                                                      .names("localId", "purchase").first(payables_view_first));
  // The path reaches into the request object, since the purchase id is not an argument of its own
  // here.
  t.add(CMD("register_payable_payment",        Sync, register_payable_payment,        "request")
                                                      .names("request.purchase_local_id", "purchase")
                                                      .first(payable_payment_first));
  // The brackets walk the payments list, because one batch can name several purchases.
  t.add(CMD("register_batch_payable_payments", Sync, register_batch_payable_payments, "request")
                                                      .names("request.payments[].purchase_local_id", "purchase")
                                                      .first(payable_payment_first));
  t.add(CMD("bulk_import_purchases",           Sync, bulk_import_purchases,           "items"));

  // A terminal runs the same operations: its session's user, company and
  // permissions answer through the context.
  using command::lan_record_step;
  // The names and argument keys repeat those above by hand, so renaming an argument means changing
  // both lists. get_purchases and bulk_import_purchases have no entry here.
  t.add_lan({"get_suppliers",                   &lan_record_step<&get_suppliers, "search", "page", "perPage">});
  t.add_lan({"search_suppliers",                &lan_record_step<&search_suppliers, "query">});
  t.add_lan({"create_supplier",                 &lan_record_step<&create_supplier, "request">});
  t.add_lan({"update_supplier",                 &lan_record_step<&update_supplier, "request">});
  t.add_lan({"create_purchase",                 &lan_record_step<&create_purchase, "request">});
  // The operation itself asks for the delete right and looks for the purchase within the current
  // company, through the context it is given.
  t.add_lan({"delete_purchase",                 &lan_record_step<&delete_purchase, "localId">});
  t.add_lan({"get_purchase_detail",             &lan_record_step<&get_purchase_detail, "localId">});
  t.add_lan({"get_purchase_payments",           &lan_record_step<&get_purchase_payments, "localId">});
  t.add_lan({"get_payables",                    &lan_record_step<&get_payables, "search", "page", "perPage">});
  t.add_lan({"get_payables_by_supplier",        &lan_record_step<&get_payables_by_supplier, "supplierLocalId",
                                                                 "supplierRemoteId">});
  t.add_lan({"register_payable_payment",        &lan_record_step<&register_payable_payment, "request">});
  t.add_lan({"register_batch_payable_payments", &lan_record_step<&register_batch_payable_payments, "request">});
}

void register_purchases_startup(startup::StartupSteps& steps) {
  // Printing receives the check through a slot instead of calling this module, and it is the same
  // function the "purchase" kind uses, so printing and commands follow one rule on who sees a
  // purchase.
  steps.add({"purchase_receipt_views", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               printer::receipt_record_views(app).purchase = require_purchase_in_view;
               return success();
             }});
}

}  // namespace mq::purchases
