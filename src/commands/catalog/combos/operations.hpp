// The combo commands and the pieces the combo form and the combo import
// share. Combos made here stay in the local database: no outbox event, no
// permission check (the page offers the screens by permission). Only combos
// made on this desktop (a negative id) or typed "combo" may be changed;
// cloud combos and every choice group are written by the cloud pull alone.
//
// A combo is a product typed "combo", "7" or "ComboProducto", compared as
// stored; SQL texts write the list out as "'combo','7','ComboProducto'".
// Combos made here are typed "7". A write of several rows is one savepoint:
// a failure leaves no combo row without its recipe, no half-replaced recipe
// and no used-up id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalog/combos/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::combos {

// ---- shared pieces ----

// The company of the request: a terminal's session's, the signed-in session
// row's for the page. "Sin sesion activa" without one, so a terminal without
// a session finds no company, as a desktop with nobody signed in.
Result<std::int64_t> combo_session_empresa_id(const RequestCtx& ctx, db::Conn& c);

struct ComboPrices {
  double net_price = 0;
  double total_price = 0;
};
// Method "2" with a positive rate: the price includes the tax. Otherwise it
// is the net price. Five decimals, halves away from zero.
ComboPrices combo_prices(double price, double tax_percent, std::string_view tax_method);

struct RecipeItem {
  std::int64_t product_id = 0;
  double quantity = 0;
  std::optional<std::int64_t> unit_id;
};
// The sum of the items' product cost × the quantity the item takes from
// stock in the product's own unit (products::unit_quantity_factor, as a
// sale's stock does), the company's products only (a missing one or one
// without cost adds 0), to five decimals. Errors: the database's text.
Result<double> combo_items_cost(db::Conn& c, const std::vector<RecipeItem>& items, std::int64_t empresa_id);

struct RecipeVariant {
  std::int64_t product_id = 0;
  double quantity = 0;
  double extra_price = 0;
  std::optional<std::int64_t> unit_id;
};
// Inserts the items, then the variants, in order and as given; the first
// failure answers "Error guardando receta: " or "Error guardando variante: "
// and the engine's text. The caller's savepoint takes back what was written.
Result<void> save_combo_recipe(db::Conn& c, std::int64_t combo_id, const std::vector<RecipeItem>& items,
                               const std::vector<RecipeVariant>& variants, std::string_view now);
// Deletes the combo's items and variants; a failure answers the caller's
// context and the engine's text.
Result<void> delete_combo_recipe(db::Conn& c, std::int64_t combo_id, std::string_view context);

// The variants of a combo in insertion order, without the rows that do not
// fit; a failed statement is an error.
Result<std::vector<ComboVariantDetail>> load_combo_variants(db::Conn& c, std::int64_t combo_id);

// ---- commands ----

Result<ComboListPage> list_combos(const RequestCtx& ctx, db::Database& db, std::optional<std::string> search,
                                  std::optional<std::int64_t> page, std::optional<std::int64_t> per_page,
                                  std::optional<std::int64_t> impresora_id);
Result<ComboDetail> get_combo(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id);
Result<std::int64_t> create_combo(const RequestCtx& ctx, db::Database& db, ComboInput input);
Result<void> update_combo(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id, ComboInput input);
Result<void> delete_combo(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id);
Result<std::vector<ComboVariantDetail>> fetch_combo_variants(db::Database& db, std::int64_t combo_id);
Result<std::vector<ComboVariantGroup>> fetch_combo_variant_groups(db::Database& db, std::int64_t combo_id);
Result<ImportCombosResult> import_combos(const RequestCtx& ctx, db::Database& db, std::vector<ImportComboRow> combos);

}  // namespace mq::combos
