#include "commands/selling/quotations/operations.hpp"
#include "commands/selling/quotations/quotations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::quotations {
namespace {

// The request is `request`, or the whole arguments without one; the acting
// user is the session's alone, never one the terminal names, and without a
// session nobody's.
Result<json::Json> lan_create_quotation(const command::LanCall& call) {
  const bool wrapped = call.args.is_object() && call.args.contains("request");
  auto request = json::decode<CreateQuotationRequest>(wrapped ? command::lan_arg(call, "request") : call.args);
  if (!request.ok()) return command::lan_refusal(call, wrapped ? "request" : "", request.error());
  auto* db = TRY(command::lan_database(call));
  auto guard = db->lock();
  return command::lan_value(create_quotation_core(call.ctx, guard.conn(), *request));
}

}  // namespace

void register_quotations(command::CommandTable& t) {
  t.add_kind({"quotation", "quotations", require_quotation_in_view});
  t.add(CMD("create_quotation", Sync, create_quotation, "request"));
  t.add_lan({"create_quotation", &lan_create_quotation});
}

}  // namespace mq::quotations
