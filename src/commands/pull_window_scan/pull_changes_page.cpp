/*
 * Applies one pull answer to the local database as a unit. The answer is checked first; then a
 * savepoint is opened, the company is compared with the session, and the sections run in a fixed
 * order around the clients. The cursors and the claimed reservation are saved last, before the
 * commit, so progress is not recorded for sections that failed. A continuing delta page takes a
 * shorter path that applies products alone.
 */
#include <functional>
#include <string>
#include <vector>

#include "commands/pull_window_scan/pull_window_scan.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::pull_window_scan {
namespace {

using SectionApplier = std::function<Result<void>(db::Conn&, const json::Json&, std::string_view)>;

Result<void> apply_catalog_layout(db::Conn& c, const json::Json& changes, std::string_view key,
                                  std::string_view time_text) {
  const auto* layout = pull_sync::find_catalog_section_layout(key);
  // A key without a layout counts as success and writes nothing, so a misspelt key in the lists
  // below raises no error.
  if (layout == nullptr) return success();
  return pull_sync::apply_pulled_catalog_section(c, changes, *layout, time_text);
}

// The lambda copies the view, not its characters: the key must outlive the step, as the string
// literals passed here do.
SectionApplier catalog_section_step(std::string_view key) {
  return [key](db::Conn& c, const json::Json& changes, std::string_view time_text) {
    return apply_catalog_layout(c, changes, key, time_text);
  };
}

// Every section before the clients, in the order they depend on each other.
std::vector<SectionApplier> sections_before_clients(bool with_delta) {
  // Steps run from first to last, and a failure stops those after it. Exactly one product step is
  // chosen, by with_delta. The cash accounts need a lambda because their applier takes no time
  // text.
  return {catalog_section_step("categories"),
          catalog_section_step("brands"),
          catalog_section_step("units"),
          catalog_section_step("taxes"),
          catalog_section_step("warehouses"),
          catalog_section_step("payment_methods"),
          catalog_section_step("banks"),
          catalog_section_step("expense_categories"),
          catalog_section_step("accounting_accounts"),
          catalog_section_step("account_settings"),
          catalog_section_step("bank_accounts"),
          [](db::Conn& c, const json::Json& changes, std::string_view) {
            return pull_sync::apply_pulled_cash_accounts(c, changes);
          },
          catalog_section_step("cash_managements"),
          with_delta ? SectionApplier(pull_sync::apply_pulled_product_delta)
                     : SectionApplier(pull_sync::apply_pulled_products),
          pull_sync::apply_pulled_combos,
          pull_sync::apply_pulled_product_prices,
          pull_sync::apply_pulled_product_warehouses,
          pull_sync::apply_pulled_product_dates};
}

std::vector<SectionApplier> sections_after_clients() {
  return {pull_sync::apply_pulled_desktop_users, pull_sync::apply_pulled_settings,
          pull_sync::apply_pulled_pos_settings,  catalog_section_step("spaces"),
          catalog_section_step("tables"),                     catalog_section_step("logical_printers"),
          catalog_section_step("delivery_platforms"),         pull_sync::apply_pulled_ruc_adicionales};
}

Result<std::int64_t> count_client_rows(db::Conn& c) {
  return TRY(db::query_value<std::int64_t>(c, "", "SELECT COUNT(*) FROM clients_local")).value_or(0);
}

Result<void> upsert_window_meta(db::Conn& c, std::string_view key, const std::string& value, const std::string& now) {
  TRY(db::execute(c, "", "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3)", std::string(key),
                  value, now));
  return success();
}

// The delta's checkpoint first: while its window has a page pending, the
// pull cursor stays where it was, so the next pull asks for the rest of the
// window before anything newer.
Result<void> save_pull_cursor(db::Conn& c, const std::string& server_time, const PullChangesContext& context,
                              const std::string& now) {
  if (context.delta) {
    pull_delta::ProductDeltaCheckpoint checkpoint;
    checkpoint.context = context.delta->context;
    checkpoint.until = context.delta->until;
    checkpoint.pending = context.delta->next;
    checkpoint.started_pending_cursor = context.delta->previous;
    checkpoint.company_id = context.delta->empresa_id;
    checkpoint.from = context.delta->from;
    checkpoint.started_cursors = context.cursors;
    TRY(pull_delta::save_product_delta_checkpoint(checkpoint, c, now));
    if (checkpoint.pending) return success();
  }
  // Reached without a delta or on the last page of one. If a window spans three pages, the first
  // two return above and the third moves the cursor. The cursor is the cloud's server_time, while
  // last_pull_at is this machine's clock.
  TRY(upsert_window_meta(c, "last_pull_cursor", server_time, now));
  TRY(upsert_window_meta(c, "last_pull_at", now, now));
  TRY(db::execute(c, "", "DELETE FROM app_meta WHERE key='combo_groups_repull_pending'"));
  TRY(upsert_window_meta(c, "initial_pull_done", "1", now));
  return success();
}

// The cursors, then the end of the reservation this call claimed, with the
// sections they describe.
Result<void> save_window_progress(db::Conn& c, const std::string& server_time, const PullChangesContext& context,
                                  const std::string& now) {
  TRY(save_pull_cursor(c, server_time, context, now));
  if (context.claim) {
    // A claim can be confirmed only against its session; without one the error leaves before the
    // commit, like any failed section.
    if (context.session == nullptr) return Error{"Reserva de pull de otro contexto."};
    TRY(pull_delta::confirm_pull_reservation(*context.claim, c, *context.session));
  }
  return success();
}

}  // namespace

Result<PullChangesCounts> apply_pull_changes(db::Conn& c, const json::Json& answer, const PullChangesContext& context) {
  // Both branches yield a Json value, so this is a copy whose life the reference extends; an
  // absent member reads as null and fails the string test.
  const json::Json& server_time_value =
      answer.is_object() && answer.contains("server_time") ? answer.at("server_time") : json::Json();
  if (!server_time_value.is_string()) return Error{"La ventana no tiene server_time."};
  const std::string server_time = server_time_value.get<std::string>();
  if (!time::parse_rfc3339(server_time)) return Error{"El cursor recibido no es una fecha válida."};
  if (!answer.contains("changes") || !answer.at("changes").is_object()) {
    return Error{"La ventana no contiene changes válido."};
  }
  const json::Json& changes = answer.at("changes");
  // An absent success is accepted; a present one must be the boolean true, so the text "true" is
  // refused.
  if (answer.contains("success") && answer.at("success") != true) return Error{"La nube no confirmó la ventana."};

  auto tx = TRY(db::savepoint_in(c, "apply_pull_changes"));
  // An answer without a company, or with null, passes unchecked. Once one is given, a session row
  // must exist and its id must be equal, or another company's data would be mixed in.
  if (answer.contains("company") && !answer.at("company").is_null()) {
    const auto session_company =
        TRY(db::query_value<std::int64_t>(c, "", "SELECT empresa_id FROM auth_session WHERE id=1"));
    const json::Json& company = answer.at("company");
    const json::Json& id = company.is_object() && company.contains("id") ? company.at("id") : json::Json();
    if (!session_company || !id.is_number_integer() || id.get<std::int64_t>() != *session_company) {
      return Error{"La empresa de la respuesta no coincide con la sesión; se conserva el cursor."};
    }
  }
  // One timestamp serves the whole page, so its sections and cursors carry the same time.
  const std::string now = time::now_rfc3339();
  PullChangesCounts counts;
  const auto& created = changes.contains("products") && changes.at("products").is_object() &&
                                changes.at("products").contains("created")
                            ? changes.at("products").at("created")
                            : json::Json();
  // Counts the created records received, not the rows changed; deletions are left out.
  if (created.is_array()) counts.products = static_cast<std::int64_t>(created.size());

  // A page that continues the delta carries products only: the other
  // sections came with the window's first page.
  const bool delta_alone = context.delta && context.delta->previous;
  if (delta_alone) {
    TRY(pull_sync::apply_pulled_product_delta(c, changes, now));
  } else {
    for (const auto& apply : sections_before_clients(context.delta.has_value())) TRY(apply(c, changes, now));
    if (changes.contains("clients") && !changes.at("clients").is_null()) {
      // The count is the growth of the table: 120 rows before and 123 after give 3. Updated
      // clients add nothing, and the result is negative if more rows go than come.
      const std::int64_t before = TRY(count_client_rows(c));
      TRY(pull_sync::apply_pulled_clients(c, changes, now));
      counts.clients = TRY(count_client_rows(c)) - before;
    }
    for (const auto& apply : sections_after_clients()) TRY(apply(c, changes, now));
  }
  // Must stay inside the savepoint and after the sections: a cursor stored without its data would
  // make the next pull skip this window.
  TRY(save_window_progress(c, server_time, context, now));
  TRY(tx.commit());
  return counts;
}

}  // namespace mq::pull_window_scan
