/*
 * Writes the products of a pulled page, and their price lists, into the local tables. Deletions
 * are marked first; then each created record replaces its product row, and its price snapshot
 * updates that row and, when the list is complete, replaces the stored prices. The steps run on
 * the caller's connection and stop at the first failure, so the caller's transaction decides
 * whether earlier writes stay.
 */
#include <cmath>
#include <string>

#include "commands/pull_sync/pull_sync.hpp"
#include "commands/pull_sync/pulled_values.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq::pull_sync {
namespace {

// This reader and the two below share one rule: a member without a usable value becomes the
// caller's fallback, nullptr where the column is to hold NULL, a typed default elsewhere.
BoundValue text_value(const json::Json& record, std::string_view key, BoundValue fallback) {
  if (auto v = pulled_text(pulled_member(record, key))) return *v;
  return fallback;
}

BoundValue integer_value(const json::Json& record, std::string_view key, BoundValue fallback) {
  if (auto v = pulled_integer(pulled_member(record, key))) return *v;
  return fallback;
}

BoundValue number_value(const json::Json& record, std::string_view key, BoundValue fallback) {
  if (auto v = pulled_number(pulled_member(record, key))) return *v;
  return fallback;
}

// REPLACE removes the old row, so the subquery carries its local_id over; a new product 42 gets
// 'product-42'. Columns not listed here, such as pricing_mode and prices_complete, do not survive
// the replacement and must be set afterwards. The order of the placeholders has to match the value
// list in write_pulled_product.
constexpr const char* kWritePulledProduct =
    "INSERT OR REPLACE INTO products_local (remote_id, local_id, empresa_id, sync_status, name, code, codigo_aux, "
    "description, category_id, brand_id, type_product, unit_id, sale_unit_id, tax_id, tax_percent, tax_method, "
    "cost, unit_price, net_price, total_price, vender_sin_ajuste, active_ingredient, health_record, sinLote, "
    "is_active, image_url, deleted_at, last_seen_at, sync_version, impresora_logica_id, updated_at) "
    "VALUES (?1, COALESCE((SELECT local_id FROM products_local WHERE remote_id = ?1), 'product-' || ?1), ?2, "
    "'synced', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, "
    "?24, ?25, ?26, 'desktop.products.v1', ?27, ?28)";

// unit_price and total_price both take Unit_price, while net_price is derived from it. A record
// without a usable id is bound as 0 here; the price snapshot that follows refuses it and so fails
// the section.
Result<void> write_pulled_product(db::Conn& c, const json::Json& r, std::int64_t empresa_id,
                                  std::string_view time_text) {
  const std::string tax_method = pulled_text(pulled_member(r, "tax_method")).value_or("1");
  const double tax_percent = pulled_number(pulled_member(r, "tax_percent")).value_or(0);
  const double price = pulled_number(pulled_member(r, "Unit_price")).value_or(0);
  BoundValue image = text_value(r, "image", nullptr);
  if (std::holds_alternative<std::nullptr_t>(image)) image = text_value(r, "image_url", nullptr);
  const std::string now(time_text);
  return run_bound(c, kWritePulledProduct,
                   {integer_value(r, "id", std::int64_t{0}), empresa_id, text_value(r, "name", std::string()),
                    text_value(r, "code", std::string()), text_value(r, "codigo_aux", std::string()),
                    text_value(r, "description", std::string()), integer_value(r, "category_id", std::int64_t{0}),
                    integer_value(r, "brand_id", nullptr), text_value(r, "type_product", std::string()),
                    integer_value(r, "unit_id", std::int64_t{0}), integer_value(r, "sale_unit_id", nullptr),
                    integer_value(r, "tax_id", std::int64_t{0}), tax_percent, tax_method,
                    number_value(r, "cost", 0.0), price, pulled_net_price(price, tax_method, tax_percent), price,
                    text_value(r, "venderSinAjuste", std::string("not_accepted")),
                    text_value(r, "active_ingredient", std::string()), text_value(r, "health_record", std::string()),
                    integer_value(r, "sinLote", std::int64_t{0}),
                    pulled_flag(pulled_member(r, "is_active")).value_or(1), image,
                    text_value(r, "deleted_at", nullptr), now, integer_value(r, "impresora_logica_id", nullptr),
                    now});
}

// One element of a price list; pvp by the snapshot's reading rule.
Result<void> write_pulled_price(db::Conn& c, const json::Json& price, std::int64_t product, std::int64_t empresa_id,
                                std::string_view time_text, bool complete) {
  const auto price_id = pulled_integer(pulled_member(price, "id"));
  if (!price_id || *price_id < 1) return Error{"Precio sin ID válido; no se confirmó la página."};
  const auto& owner = pulled_member(price, "product_id");
  // A price may omit product_id, but once the member is present it must match: an unreadable value
  // gives an empty optional, which also differs from the product.
  if (price.is_object() && price.contains("product_id") && pulled_integer(owner) != product) {
    return Error{"El precio pertenece a otro producto; no se confirmó la página."};
  }
  // Without this lookup the REPLACE below would silently move a price id from another product or
  // company to this one. A row of the same owner is accepted and replaced.
  auto st = TRY(c.prepare("SELECT empresa_id,product_id FROM product_prices_local WHERE remote_id=?1"));
  st.bind(1, *price_id);
  if (TRY(st.step())) {
    const bool same = !st.is_null(0) && st.int64(0) == empresa_id && !st.is_null(1) && st.int64(1) == product;
    if (!same) return Error{"El precio pertenece a otro producto o empresa; no se confirmó la página."};
  }
  // A complete snapshot takes pvp from its own member, as a number or as decimal text, and
  // otherwise stores NULL. An incomplete list falls back to price: with no pvp and a price of 15
  // it stores 15.
  BoundValue pvp = nullptr;
  if (complete) {
    const auto& raw = pulled_member(price, "pvp");
    if (auto v = pulled_number(raw)) {
      pvp = *v;
    } else if (auto t = pulled_decimal_text(raw)) {
      pvp = *t;
    }
  } else {
    if (auto v = pulled_number(pulled_member(price, "pvp"))) {
      pvp = *v;
    } else if (auto p = pulled_number(pulled_member(price, "price"))) {
      pvp = *p;
    }
  }
  auto written = run_bound(c,
                           "INSERT OR REPLACE INTO product_prices_local (remote_id, empresa_id, product_id, unit_id, "
                           "price, pvp, name, min_amount, max_amount, updated_at) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                           {*price_id, empresa_id, product, integer_value(price, "unit_id", nullptr),
                            number_value(price, "price", nullptr), pvp, text_value(price, "name", nullptr),
                            number_value(price, "min_amount", nullptr), number_value(price, "max_amount", nullptr),
                            std::string(time_text)});
  if (!written.ok()) {
    return Error{"No se pudo guardar el precio del producto " + std::to_string(product) + ": " +
                 written.error().message};
  }
  return success();
}

}  // namespace

// With method "2" the tax is divided out of the price: 115 at 15 percent gives 115 / 1.15 = 100.
// Other methods, and a percentage that is zero, negative or not a number, leave the price as it
// is.
double pulled_net_price(double price, std::string_view tax_method, double tax_percent) {
  if (tax_method != "2" || !(tax_percent > 0)) return price;
  // Six decimals bring 112 / 1.12 = 99.99999999999999 back to 100.
  return std::round(price / (tax_percent / 100 + 1) * 1000000) / 1000000;
}

Result<void> apply_product_price_snapshot(db::Conn& c, const json::Json& record, std::int64_t empresa_id,
                                          std::string_view time_text, bool apply_incomplete) {
  const auto product = pulled_integer(pulled_member(record, "id"));
  if (!product) return Error{"Producto sin ID válido"};
  const auto& complete_flag = pulled_member(record, "prices_complete");
  // A flag that is absent or not a boolean counts as incomplete, so it cannot trigger the deletion
  // of stored prices.
  const bool complete = complete_flag.is_boolean() && complete_flag.get<bool>();
  const auto& prices = pulled_member(record, "prices");
  // This check comes before any write, so the stored prices and flags are still intact when it
  // fails.
  if (complete && !prices.is_array()) {
    return Error{"Snapshot de precios incompleto; se conserva la ventana anterior."};
  }
  // Runs after the product row is written, since an UPDATE on an absent row changes nothing.
  TRY(run_bound(c, "UPDATE products_local SET pricing_mode=?1, prices_complete=?2 WHERE remote_id=?3 AND empresa_id=?4",
                {text_value(record, "effective_price_configuration", nullptr), std::int64_t{complete ? 1 : 0},
                 *product, empresa_id}));
  // A complete list is the whole truth: prices it no longer names disappear, and an empty array
  // clears the product's prices. An incomplete one leaves them alone, or with apply_incomplete
  // adds and replaces single prices without deleting.
  if (complete) {
    TRY(run_bound(c, "DELETE FROM product_prices_local WHERE product_id=?1 AND empresa_id=?2", {*product, empresa_id}));
  } else if (!apply_incomplete) {
    return success();
  }
  if (!prices.is_array()) return success();
  for (const auto& price : prices) {
    TRY(write_pulled_price(c, price, *product, empresa_id, time_text, complete));
  }
  return success();
}

Result<void> apply_pulled_products(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  const auto empresa_id = TRY(session_company_id(c));
  // Deletions go first, so an id in both lists ends with the state of its created record. The row
  // stays and is marked by deleted_at; entries that are no integer are skipped.
  for (const auto& entry : section_list(changes, "products", "deleted")) {
    const auto remote_id = pulled_integer(entry);
    if (!remote_id) continue;
    TRY(run_bound(c, "UPDATE products_local SET deleted_at = ?1, updated_at = ?2 WHERE remote_id = ?3",
                  {std::string(time_text), std::string(time_text), *remote_id}));
  }
  for (const auto& record : section_list(changes, "products", "created")) {
    TRY(write_pulled_product(c, record, empresa_id, time_text));
    // Passing false means that an incomplete list updates the product's pricing columns but writes
    // no price.
    TRY(apply_product_price_snapshot(c, record, empresa_id, time_text, false));
  }
  return success();
}

}  // namespace mq::pull_sync
