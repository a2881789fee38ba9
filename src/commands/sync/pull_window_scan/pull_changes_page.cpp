#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "commands/sync/pull_window_scan/pull_window_scan.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/time/rfc3339.hpp"
#include "datetime/company_time.hpp"

namespace mq::pull_window_scan {
namespace {

using SectionApplier = std::function<Result<void>(db::Conn&, const json::Json&, std::string_view)>;

Result<void> apply_catalog_layout(db::Conn& c, const json::Json& changes, std::string_view key,
                                  std::string_view time_text) {
  const auto* layout = pull_sync::find_catalog_section_layout(key);
  if (layout == nullptr) return success();
  return pull_sync::apply_pulled_catalog_section(c, changes, *layout, time_text);
}

SectionApplier catalog_section_step(std::string_view key) {
  return [key](db::Conn& c, const json::Json& changes, std::string_view time_text) {
    return apply_catalog_layout(c, changes, key, time_text);
  };
}

// Every section before the clients, in the order they depend on each other.
std::vector<SectionApplier> sections_before_clients(bool with_delta) {
  return {catalog_section_step("categories"),
          catalog_section_step("brands"),
          catalog_section_step("units"),
          catalog_section_step("taxes"),
          catalog_section_step("warehouses"),
          [](db::Conn& c, const json::Json&, std::string_view) -> Result<void> {
            // One warehouse is the default once there are any.
            TRY(db::execute(c, "Error marcando la bodega predeterminada",
                            "UPDATE warehouses SET is_default = 1 WHERE remote_id = (SELECT MIN(remote_id) FROM "
                            "warehouses) AND NOT EXISTS (SELECT 1 FROM warehouses WHERE is_default = 1)"));
            return success();
          },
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
  return TRY(db::query_value<std::int64_t>(
      c, "Error contando los clientes", "SELECT COUNT(*) FROM clients_local")).value_or(0);
}

Result<void> upsert_window_meta(db::Conn& c, std::string_view key, const std::string& value, const std::string& now) {
  TRY(db::execute(
      c, "Error guardando el estado del pull",
      "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3)", std::string(key),
      value, now));
  return success();
}

// What an answer passes on once checked, before anything is written.
struct CheckedAnswer {
  std::string server_time;
  std::string strategy;
  std::optional<std::vector<std::string>> permissions;
};

// The members of "changes" whose shape is checked; the others go to their
// appliers as they are.
constexpr std::array<std::string_view, 26> kCheckedSections = {
    "accounting_accounts", "account_settings", "bank_accounts",      "banks",          "brands",
    "cash_accounts",       "categories",       "clients",            "combos",         "delivery_platforms",
    "desktop_users",       "expense_categories", "logical_printers", "payment_methods", "pos_settings",
    "product_dates",       "product_prices",   "product_warehouses", "products",       "ruc_adicionales",
    "settings",            "spaces",           "tables",             "taxes",          "units",
    "warehouses"};

Result<CheckedAnswer> check_pull_answer(const json::Json& answer) {
  const auto member = [&](const char* key) -> const json::Json& {
    static const json::Json absent;
    if (!answer.is_object()) return absent;
    const auto it = answer.find(key);
    return it == answer.end() ? absent : *it;
  };
  CheckedAnswer out;
  const json::Json& server_time = member("server_time");
  if (!server_time.is_string()) return Error{"La ventana no tiene server_time."};
  out.server_time = server_time.get<std::string>();
  if (!time::parse_rfc3339(out.server_time)) return Error{"El cursor recibido no es una fecha válida."};
  const json::Json& changes = member("changes");
  if (!changes.is_object()) return Error{"La ventana no contiene changes válido."};
  if (answer.contains("success") && answer.at("success") != true) return Error{"La nube no confirmó la ventana."};
  for (const std::string_view key : kCheckedSections) {
    const auto it = changes.find(std::string(key));
    if (it == changes.end() || it->is_null() || (key == "cash_accounts" && it->is_array())) continue;
    if (!it->is_object()) return Error{"Catálogo " + std::string(key) + " inválido; se conserva el cursor."};
    for (const char* list : {"created", "updated", "deleted"}) {
      const auto found = it->find(list);
      if (found != it->end() && !found->is_array()) {
        return Error{"Catálogo " + std::string(key) + "." + list + " inválido; se conserva el cursor."};
      }
    }
  }
  if (answer.contains("permissions")) {
    const json::Json& permissions = answer.at("permissions");
    if (!permissions.is_array()) return Error{"Permisos del pull inválidos."};
    out.permissions.emplace();
    for (const auto& name : permissions) {
      if (!name.is_string()) return Error{"Permiso del pull inválido."};
      out.permissions->push_back(name.get<std::string>());
    }
  }
  const json::Json& sync = member("sync");
  const auto strategy = sync.is_object() ? sync.find("strategy") : sync.end();
  out.strategy = sync.is_object() && strategy != sync.end() && strategy->is_string() ? strategy->get<std::string>()
                                                                                     : "legacy_full_v1";
  return out;
}

std::int64_t product_list_length(const json::Json& changes, const char* list) {
  const auto products = changes.find("products");
  if (products == changes.end() || !products->is_object()) return 0;
  const auto found = products->find(list);
  return found != products->end() && found->is_array() ? static_cast<std::int64_t>(found->size()) : 0;
}

// The company's global permissions, when the answer carries them.
Result<void> save_global_permissions(db::Conn& c, const json::Json& answer, const std::string& now) {
  const auto company = answer.find("company");
  if (company == answer.end() || !company->is_object()) return success();
  const auto permissions = company->find("global_permissions");
  if (permissions == company->end() || permissions->is_null()) return success();
  const auto id = company->contains("id") ? json::exact_int64(company->at("id")) : std::nullopt;
  if (!id) return Error{"Empresa del pull sin ID válido."};
  TRY(db::execute(c, "Error guardando los permisos de la empresa",
                  "UPDATE companies SET global_permissions_json = ?1, updated_at = ?2 WHERE remote_id = ?3 OR "
                  "(SELECT COUNT(*) FROM companies) = 1",
                  json::encode_text(*permissions), now, *id));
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
  TRY(upsert_window_meta(c, "last_pull_cursor", server_time, now));
  TRY(upsert_window_meta(c, "last_pull_at", now, now));
  TRY(db::execute(
      c, "Error borrando la marca de combos por recargar",
      "DELETE FROM app_meta WHERE key='combo_groups_repull_pending'"));
  TRY(upsert_window_meta(c, "initial_pull_done", "1", now));
  return success();
}

// The cursors, then the end of the reservation this call claimed, with the
// sections they describe.
Result<void> save_window_progress(db::Conn& c, const std::string& server_time, const PullChangesContext& context,
                                  const std::string& now) {
  TRY(save_pull_cursor(c, server_time, context, now));
  if (context.claim) {
    if (context.session == nullptr) return Error{"Reserva de pull de otro contexto."};
    TRY(pull_delta::confirm_pull_reservation(*context.claim, c, *context.session));
  }
  return success();
}

}  // namespace

Result<PullChangesCounts> apply_pull_changes(db::Conn& c, const json::Json& answer, const PullChangesContext& context) {
  const CheckedAnswer checked = TRY(check_pull_answer(answer));
  const json::Json& changes = answer.at("changes");

  auto opened = db::savepoint_in(c, "apply_pull_changes");
  if (!opened.ok()) return Error{"No se pudo iniciar la ventana: " + opened.error().message};
  auto& tx = opened.value();
  if (answer.contains("company") && !answer.at("company").is_null()) {
    const auto session_company =
        TRY(db::query_value<std::int64_t>(
            c, "Error leyendo la empresa de la sesión", "SELECT empresa_id FROM auth_session WHERE id=1"));
    const json::Json& company = answer.at("company");
    const auto id = company.is_object() && company.contains("id") ? json::exact_int64(company.at("id")) : std::nullopt;
    if (!session_company || id != *session_company) {
      return Error{"La empresa de la respuesta no coincide con la sesión; se conserva el cursor."};
    }
  }
  const std::string now = time::now_rfc3339();
  PullChangesCounts counts;

  // A page that continues the delta carries products only: the other
  // sections came with the window's first page.
  if (context.delta && context.delta->previous) {
    TRY(pull_sync::apply_pulled_product_delta(c, changes, now));
    TRY(save_window_progress(c, checked.server_time, context, now));
    TRY(tx.commit("No se pudo confirmar la continuación"));
    counts.products = product_list_length(changes, "created") + product_list_length(changes, "updated");
    return counts;
  }

  TRY(payment_corrections::store_payment_correction_capabilities(c, answer, now));
  TRY(upsert_window_meta(c, "desktop_sync_strategy", checked.strategy, now));
  for (const auto& apply : sections_before_clients(context.delta.has_value())) TRY(apply(c, changes, now));
  // Without a clients section too: a client held back for its own push lands
  // on the first page after that push settled.
  {
    const std::int64_t before = TRY(count_client_rows(c));
    TRY(pull_sync::apply_pulled_clients(c, changes, now));
    counts.clients = TRY(count_client_rows(c)) - before;
  }
  for (const auto& apply : sections_after_clients()) TRY(apply(c, changes, now));
  if (checked.permissions) {
    TRY(db::execute(c, "Error borrando los permisos", "DELETE FROM permissions"));
    for (const auto& name : *checked.permissions) {
      TRY(db::execute(
          c, "Error guardando los permisos", "INSERT OR IGNORE INTO permissions (name, enabled) VALUES (?1, 1)", name));
    }
  }
  TRY(save_global_permissions(c, answer, now));
  TRY(save_window_progress(c, checked.server_time, context, now));
  TRY(tx.commit("No se pudo confirmar la ventana"));
  // The settings may have brought another company time zone.
  TRY(datetime::refresh_timezone_cache(c));
  counts.products = product_list_length(changes, "created");
  return counts;
}

}  // namespace mq::pull_window_scan
