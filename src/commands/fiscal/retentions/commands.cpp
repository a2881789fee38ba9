#include "commands/fiscal/retentions/operations.hpp"
#include "commands/fiscal/retentions/retentions.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::retentions {

// A sale's withholding: without `record_view` only the acting user's own; another's is
// "Retención no encontrada", as the list leaves it out.
Result<void> require_retention_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  if (!TRY(row_in_record_view(ctx, c, "sale_retentions_local", local_id))) return Error{"Retención no encontrada"};
  return success();
}

namespace {

// The withholding right, asked before the sale is looked at.
Result<void> retention_right_first(const RequestCtx& ctx, db::Conn& c, const char* refusal) {
  if (!TRY(has_permission(ctx, c, "sales_retention_manage"))) return Error{refusal};
  return success();
}
Result<void> retention_view_first(const RequestCtx& ctx, db::Conn& c) {
  return retention_right_first(ctx, c, "No tienes permiso para ver retenciones.");
}
Result<void> retention_save_first(const RequestCtx& ctx, db::Conn& c) {
  return retention_right_first(ctx, c, "No tienes permiso para registrar retenciones.");
}
Result<void> retention_delete_first(const RequestCtx& ctx, db::Conn& c) {
  return retention_right_first(ctx, c, "No tienes permiso para eliminar retenciones.");
}

}  // namespace

void register_retentions(command::CommandTable& t) {
  t.add_kind({"retention", "sale_retentions_local", require_retention_in_view});
  t.add(CMD("get_sale_retention",        Read, get_sale_retention,        "saleLocalId")
                                                 .names("saleLocalId", "sale").first(retention_view_first));
  t.add(CMD("save_sale_retention_local", Sync, save_sale_retention_local, "saleLocalId", "documentNumber",
            "accessKey", "dateRetention", "lines").names("saleLocalId", "sale"));
  t.add(CMD("delete_sale_retention",     Sync, delete_sale_retention,     "saleLocalId")
                                                 .names("saleLocalId", "sale").first(retention_delete_first));
  t.add(CMD("create_sale_retention",     Async, create_sale_retention,    "saleLocalId", "income", "iva")
                                                 .names("saleLocalId", "sale").first(retention_save_first).writing_nothing());
  t.add(CMD("sync_tax_codes",            Async, sync_tax_codes));

  using command::lan_record_step;
  t.add_lan({"get_sale_retention",        &lan_record_step<&get_sale_retention, "saleLocalId">});
  t.add_lan({"save_sale_retention_local", &lan_record_step<&save_sale_retention_local, "saleLocalId",
                                                           "documentNumber", "accessKey", "dateRetention", "lines">});
  t.add_lan({"delete_sale_retention",     &lan_record_step<&delete_sale_retention, "saleLocalId">});
}

}  // namespace mq::retentions
