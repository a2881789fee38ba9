#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/inventory/inventory.hpp"
#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "commands/sync/pull_sync/operations.hpp"
#include "commands/sync/pull_sync/pulled_values.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_sync {
namespace {

// The rows of one table a run of pulled products writes, as one statement of
// many rows: "#" in a row stands for one of its own values, ?1 for the
// company and ?2 for the time, which every row shares.
struct RowTable {
  std::string_view head;
  std::string_view row;
};

constexpr RowTable kProductRows{
    "INSERT OR REPLACE INTO products_local (remote_id, local_id, empresa_id, sync_status, name, code, codigo_aux, "
    "description, category_id, brand_id, type_product, unit_id, sale_unit_id, tax_id, tax_percent, tax_method, "
    "cost, unit_price, net_price, total_price, vender_sin_ajuste, active_ingredient, health_record, sinLote, "
    "is_active, image_url, deleted_at, last_seen_at, sync_version, impresora_logica_id, updated_at, cloud_version, "
    "pricing_mode, prices_complete) VALUES ",
    "(#, #, ?1, 'synced', #, #, #, #, #, #, #, #, #, #, #, #, #, #, #, #, #, #, #, #, #, #, #, ?2, "
    "'desktop.products.v1', #, ?2, #, #, #)"};
constexpr RowTable kPriceRows{
    "INSERT OR REPLACE INTO product_prices_local (remote_id, empresa_id, product_id, unit_id, price, pvp, name, "
    "min_amount, max_amount, updated_at) VALUES ",
    "(#, ?1, #, #, #, #, #, #, #, ?2)"};

// The context of a failed stock write, as the pull's other writes word it.
constexpr std::string_view kPulledStockWrite = "Error guardando los cambios recibidos de la nube";

constexpr std::size_t row_width(const RowTable& table) {
  std::size_t width = 0;
  for (const char ch : table.row) width += ch == '#' ? 1 : 0;
  return width;
}

// A statement's own costs (its journal, its index cursors, its reset) are
// paid once for as many rows as it carries: a hundred, then what is left in
// tens and ones, so that few statement texts take room in the cache.
constexpr std::size_t kRowsPerStatement[] = {100, 10, 1};

// What a run of pulled products writes, row after row in each table's order,
// kept until write_pending_rows sends it.
struct PendingRows {
  std::vector<BoundValue> products;
  std::vector<BoundValue> prices;
  std::vector<inventory::LaidStock> stock;  // laid by the stock's owner
};

// One row's values appended, in its table's order.
template <class... V>
void add_row(std::vector<BoundValue>& values, V&&... row) {
  (values.emplace_back(std::forward<V>(row)), ...);
}

std::string rows_statement(const RowTable& table, std::size_t rows) {
  std::string sql(table.head);
  int next = 3;
  for (std::size_t row = 0; row < rows; ++row) {
    if (row > 0) sql += ", ";
    for (const char ch : table.row) {
      if (ch != '#') {
        sql += ch;
        continue;
      }
      sql += '?';
      sql += std::to_string(next++);
    }
  }
  return sql;
}

Result<void> write_rows(db::Conn& c, const RowTable& table, const std::vector<BoundValue>& values,
                        std::int64_t empresa_id, std::string_view time_text) {
  const std::size_t width = row_width(table);
  const std::size_t rows = values.size() / width;
  std::size_t first = 0;
  for (const std::size_t count : kRowsPerStatement) {
    if (rows - first < count) continue;
    const std::string sql = rows_statement(table, count);
    for (; rows - first >= count; first += count) {
      auto st = TRY(prepare_pulled_write(c, sql));
      st.bind(1, empresa_id).bind(2, time_text);
      int index = 3;
      for (std::size_t i = first * width; i < (first + count) * width; ++i) bind_pulled_value(st, index++, values[i]);
      TRY(run_pulled_write(st));
    }
  }
  return success();
}

// Whose rows a write_pending_rows sends, for its failure's sentence.
struct RowsOwner {
  std::optional<std::int64_t> product;  // a single record's; none for a page
};

// The pending products, then their prices, then their stock; the rows sent
// are cleared.
Result<void> write_pending_rows(db::Conn& c, PendingRows& rows, std::int64_t empresa_id, std::string_view time_text,
                                RowsOwner owner) {
  const std::string id_text = owner.product ? std::to_string(*owner.product) : std::string();
  if (auto written = write_rows(c, kProductRows, rows.products, empresa_id, time_text); !written.ok()) {
    if (owner.product) return Error{"No se pudo guardar el producto " + id_text + ": " + written.error().message};
    return Error{"No se pudieron guardar los productos de la página: " + written.error().message};
  }
  if (auto written = write_rows(c, kPriceRows, rows.prices, empresa_id, time_text); !written.ok()) {
    if (owner.product) {
      return Error{"No se pudo guardar el precio del producto " + id_text + ": " + written.error().message};
    }
    return Error{"No se pudieron guardar los precios de la página: " + written.error().message};
  }
  if (auto written = inventory::lay_pulled_stock(c, empresa_id, rows.stock, time_text, kPulledStockWrite);
      !written.ok()) {
    if (owner.product) {
      return Error{"No se pudo guardar el stock del producto " + id_text + ": " + written.error().message};
    }
    return Error{"No se pudo guardar el stock de la página: " + written.error().message};
  }
  rows = PendingRows{};
  return success();
}

// The cloud's version of a product record: a digest of it with its keys in
// order, its stock left out (a sale anywhere moves that, not an edit).
// Written as the value form of the record without that member, with no copy
// of the record made.
std::string pulled_product_version(const json::Json& record) {
  if (!record.is_object() || !record.contains("warehouses")) return crypto::sha256_hex(json::write_value(record));
  const auto& members = record.get_ref<const json::Json::object_t&>();
  std::vector<const json::Json::object_t::value_type*> kept;
  kept.reserve(members.size());
  for (const auto& member : members) {
    if (member.first != "warehouses") kept.push_back(&member);
  }
  std::sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  // A product's text is a few hundred bytes: written without regrowing.
  std::string text;
  text.reserve(512);
  text += '{';
  for (const auto* member : kept) {
    if (text.size() > 1) text += ',';
    json::append_string(text, member->first);
    text += ':';
    json::append_value(text, member->second);
  }
  text += '}';
  return crypto::sha256_hex(text);
}

// The stored rows a run of pulled records meets, read by column name.
struct StoredProductRow : StoredProduct {
  std::int64_t remote_id = 0;
};
constexpr auto json_record(const StoredProductRow*) {
  using R = StoredProductRow;
  return json::record_extending_members<R, StoredProduct>("StoredProductRow",
                                                          json::before<&R::empresa_id>(json::member<&R::remote_id>()));
}
struct StoredPriceRow : StoredPrice {
  std::int64_t remote_id = 0;
};
constexpr auto json_record(const StoredPriceRow*) {
  using R = StoredPriceRow;
  return json::record_extending_members<R, StoredPrice>("StoredPriceRow",
                                                        json::before<&R::empresa_id>(json::member<&R::remote_id>()));
}
struct StoredStockRow {
  std::int64_t product_id = 0;
  std::int64_t warehouse_id = 0;
  std::int64_t empresa_id = 0;
};
constexpr auto json_record(const StoredStockRow*) { return json::record_of<StoredStockRow>("StoredStockRow"); }

const StoredProduct* stored_product(const StoredCatalogueRows& stored, std::int64_t id) {
  const auto it = stored.products.find(id);
  return it == stored.products.end() ? nullptr : &it->second;
}

// A change made here to a cloud product (an edit, its taxes, its deletion)
// stands while the cloud's record is the one it was made over: true then,
// and the record is not written. A record of another version replaces it
// whole, the shop's price list with it, and the log names what it replaced.
Result<bool> local_edit_stands(db::Conn& c, const StoredProduct* local, const json::Json& record, std::int64_t id,
                               const std::string& version) {
  if (!local) return false;
  if (!local->local_edit_over) return false;
  const std::string replaced = fmt::format("nombre '{}', precio {}, IVA {}%{}", local->name, local->unit_price,
                                           local->tax_percent, local->deleted_at ? ", eliminado aquí" : "");
  const std::string by = fmt::format("nombre '{}', precio {}", pulled_text(pulled_member(record, "name")).value_or(""),
                                     pulled_number(pulled_member(record, "Unit_price")).value_or(0));
  switch (pull_rebase::held_change(local->local_edit_over, version, "Producto", id, replaced, by)) {
    case pull_rebase::HeldChange::Stands:
      return true;
    case pull_rebase::HeldChange::Replaced:
      TRY(run_bound(c, "DELETE FROM product_prices_local WHERE product_id = ?1", {id}));
      return false;
    case pull_rebase::HeldChange::None:
      return false;
  }
  return false;
}

// What the two product writers do differently: the full answer keeps the
// record's "deleted_at" and its price as sent; a product page clears the
// deletion and may take the automatic margin.
struct ProductRowChoice {
  BoundValue deleted_at;
  double unit_price = 0;
};

// The product's price mode comes whole with its row: the row is replaced,
// so nothing of the stored one stays.
void add_pulled_product(PendingRows& rows, const json::Json& r, const ProductRowChoice& choice, std::string version,
                        const StoredCatalogueRows& stored) {
  const std::string tax_method = pulled_text(pulled_member(r, "tax_method")).value_or("1");
  const double tax_percent = pulled_number(pulled_member(r, "tax_percent")).value_or(0);
  const double price = choice.unit_price;
  BoundValue image = member_text_or(r, "image", nullptr);
  if (std::holds_alternative<std::nullptr_t>(image)) image = member_text_or(r, "image_url", nullptr);
  const std::int64_t id = pulled_integer(pulled_member(r, "id")).value_or(0);
  const StoredProduct* local = stored_product(stored, id);
  std::string local_id = local && local->local_id ? *local->local_id : "product-" + std::to_string(id);
  const auto& complete = pulled_member(r, "prices_complete");
  const double net_price = pulled_net_price(price, tax_method, tax_percent);
  add_row(rows.products, id, std::move(local_id), member_text_or(r, "name", std::string()),
          member_text_or(r, "code", std::string()), member_text_or(r, "codigo_aux", std::string()),
          member_text_or(r, "description", std::string()), member_integer_or(r, "category_id", std::int64_t{0}),
          member_integer_or(r, "brand_id", nullptr), member_text_or(r, "type_product", std::string()),
          member_integer_or(r, "unit_id", std::int64_t{0}), member_integer_or(r, "sale_unit_id", nullptr),
          member_integer_or(r, "tax_id", std::int64_t{0}), tax_percent, tax_method,
          member_number_or(r, "cost", 0.0), price, net_price, price,
          member_text_or(r, "venderSinAjuste", std::string("not_accepted")),
          member_text_or(r, "active_ingredient", std::string()), member_text_or(r, "health_record", std::string()),
          member_integer_or(r, "sinLote", std::int64_t{0}), pulled_flag(pulled_member(r, "is_active")).value_or(1),
          std::move(image), choice.deleted_at, member_integer_or(r, "impresora_logica_id", nullptr),
          std::move(version), member_text_or(r, "effective_price_configuration", nullptr),
          std::int64_t{complete.is_boolean() && complete.get<bool>() ? 1 : 0});
}

// The sale price of a product page: a missing price with a cost takes the
// automatic margin when the company prices that way.
Result<double> pulled_unit_price(db::Conn& c, const json::Json& record, StoredCatalogueRows& stored) {
  double price = pulled_number(pulled_member(record, "Unit_price")).value_or(0);
  const auto& cost_value = pulled_member(record, "cost");
  if (!cost_value.is_number() || price > 0) return price;
  const double cost = cost_value.get<double>();
  if (!(cost > 0)) return price;
  if (!stored.margin) {
    stored.margin = TRY(db::query_value<double>(
        c, "Error leyendo el margen de precios",
        "SELECT auto_sale_price_margin_percent FROM settings_snapshot WHERE id = 1 AND price_configuration = "
        "'AUTO_MARGIN'"));
  }
  const auto& margin = *stored.margin;
  if (!margin || !(*margin >= 0)) return price;
  return std::round(cost * (1 + *margin / 100) * 1000000) / 1000000;
}

// One element of a price list; pvp by the snapshot's reading rule.
Result<void> add_pulled_price(PendingRows& rows, const json::Json& price, std::int64_t product,
                              std::int64_t empresa_id, bool complete, StoredCatalogueRows& stored) {
  const auto price_id = pulled_integer(pulled_member(price, "id"));
  if (!price_id || *price_id < 1) return Error{"Precio sin ID válido; no se confirmó la página."};
  const auto& owner = pulled_member(price, "product_id");
  if (price.is_object() && price.contains("product_id") && pulled_integer(owner) != product) {
    return Error{"El precio pertenece a otro producto; no se confirmó la página."};
  }
  if (const auto found = stored.prices.find(*price_id); found != stored.prices.end()) {
    if (found->second.empresa_id != empresa_id || found->second.product_id != product) {
      return Error{"El precio pertenece a otro producto o empresa; no se confirmó la página."};
    }
  }
  BoundValue pvp = nullptr;
  if (complete) {
    pvp = member_amount_or(price, "pvp", nullptr);
  } else {
    if (auto v = pulled_number(pulled_member(price, "pvp"))) {
      pvp = *v;
    } else if (auto p = pulled_number(pulled_member(price, "price"))) {
      pvp = *p;
    }
  }
  add_row(rows.prices, *price_id, product, member_integer_or(price, "unit_id", nullptr),
          member_amount_or(price, "price", 0.0), std::move(pvp), member_text_or(price, "name", nullptr),
          member_amount_or(price, "min_amount", nullptr), member_amount_or(price, "max_amount", nullptr));
  stored.prices[*price_id] = {empresa_id, product};
  stored.price_ids_of_product.emplace(product, *price_id);
  return success();
}

// The stored prices of the product the complete snapshot just removed.
void forget_removed_prices(StoredCatalogueRows& stored, std::int64_t product, std::int64_t empresa_id) {
  const auto [first, last] = stored.price_ids_of_product.equal_range(product);
  for (auto it = first; it != last; ++it) {
    const auto price = stored.prices.find(it->second);
    if (price != stored.prices.end() && price->second.product_id == product && price->second.empresa_id == empresa_id) {
      stored.prices.erase(price);
    }
  }
  stored.price_ids_of_product.erase(first, last);
}

// The price ids of a record's list that can be stored.
void collect_price_ids(const json::Json& record, std::string& ids) {
  const auto& prices = pulled_member(record, "prices");
  if (!prices.is_array()) return;
  for (const auto& price : prices) {
    const auto id = pulled_integer(pulled_member(price, "id"));
    if (!id || *id < 1) continue;
    ids += ids.size() > 1 ? "," : "";
    ids += std::to_string(*id);
  }
}

// A pulled product's price list, the product added just before; with
// apply_incomplete false an incomplete snapshot adds none. A complete one
// first removes the product's stored prices.
Result<void> add_product_price_snapshot(db::Conn& c, PendingRows& rows, const json::Json& record,
                                        std::int64_t empresa_id, bool apply_incomplete, StoredCatalogueRows& stored) {
  const auto product = pulled_integer(pulled_member(record, "id"));
  if (!product) return Error{"Producto sin ID válido"};
  const auto& complete_flag = pulled_member(record, "prices_complete");
  const bool complete = complete_flag.is_boolean() && complete_flag.get<bool>();
  const auto& prices = pulled_member(record, "prices");
  if (complete && !prices.is_array()) {
    return Error{"Snapshot de precios incompleto; se conserva la ventana anterior."};
  }
  if (complete) {
    const auto cleared =
        run_bound(c, "DELETE FROM product_prices_local WHERE product_id=?1 AND empresa_id=?2", {*product, empresa_id});
    if (!cleared.ok()) {
      return Error{"No se pudieron reemplazar los precios del producto " + std::to_string(*product) + ": " +
                   cleared.error().message};
    }
    forget_removed_prices(stored, *product, empresa_id);
  } else if (!apply_incomplete) {
    return success();
  }
  if (!prices.is_array()) return success();
  for (const auto& price : prices) {
    TRY(add_pulled_price(rows, price, *product, empresa_id, complete, stored));
  }
  return success();
}

// A product of a page, delta or repair, as 'synced' and not deleted: its
// row and price list unless its local edit stands, and its stock either way.
Result<void> add_pulled_upsert(db::Conn& c, PendingRows& rows, const json::Json& record, std::int64_t empresa_id,
                               StoredCatalogueRows& stored) {
  const auto id = pulled_integer(pulled_member(record, "id"));
  if (!id || *id < 1) return Error{"Producto sin ID válido; no se confirmó la página."};
  for (const char* list : {"prices", "warehouses"}) {
    const auto& value = pulled_member(record, list);
    if (!value.is_null() && !value.is_array()) {
      return Error{"El producto " + std::to_string(*id) + " tiene " + list + " inválido; no se confirmó la página."};
    }
  }
  std::string version = pulled_product_version(record);
  if (!TRY(local_edit_stands(c, stored_product(stored, *id), record, *id, version))) {
    const double unit_price = TRY(pulled_unit_price(c, record, stored));
    add_pulled_product(rows, record, {nullptr, unit_price}, std::move(version), stored);
    TRY(add_product_price_snapshot(c, rows, record, empresa_id, true, stored));
  }
  const auto& warehouses = pulled_member(record, "warehouses");
  if (!warehouses.is_array()) return success();
  for (const auto& stock : warehouses) {
    const auto warehouse = pulled_integer(pulled_member(stock, "warehouse_id"));
    if (!warehouse || *warehouse < 1) return Error{"Stock sin bodega válida; no se confirmó la página."};
    const auto owner = stored.stock_company.find({*id, *warehouse});
    if (owner != stored.stock_company.end() && owner->second != empresa_id) {
      return Error{"La existencia pertenece a otra empresa; no se confirmó la página."};
    }
    const double cloud = pulled_number_or_decimal(pulled_member(stock, "qte")).value_or(0.0);
    if (!stored.stock_deltas) stored.stock_deltas = TRY(pull_rebase::unacknowledged_stock(c, empresa_id));
    const auto rebased = pull_rebase::rebased_stock(*stored.stock_deltas, *id, *warehouse, cloud);
    if (rebased) rows.stock.push_back({*id, *warehouse, *rebased});
    stored.stock_company[{*id, *warehouse}] = empresa_id;
  }
  return success();
}

// The product's rows alone, read just before it is written (a record
// without an id is written as product 0).
Result<StoredCatalogueRows> read_stored_rows_of(db::Conn& c, const json::Json& record) {
  const std::int64_t id = pulled_integer(pulled_member(record, "id")).value_or(0);
  return read_stored_catalogue_rows(c, id, id, {&record});
}

}  // namespace

double pulled_net_price(double price, std::string_view tax_method, double tax_percent) {
  if (tax_method != "2" || !(tax_percent > 0)) return price;
  // Six decimals bring 112 / 1.12 = 99.99999999999999 back to 100.
  return std::round(price / (tax_percent / 100 + 1) * 1000000) / 1000000;
}

Result<void> apply_pulled_products(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  const auto empresa_id = TRY(session_company_id(c));
  for (const auto& entry : section_list(changes, "products", "deleted")) {
    const auto remote_id = pulled_integer(entry);
    if (!remote_id) continue;
    TRY(run_bound(c, "UPDATE products_local SET deleted_at = ?1, updated_at = ?2 WHERE remote_id = ?3",
                  {std::string(time_text), std::string(time_text), *remote_id}));
  }
  for (const auto& record : section_list(changes, "products", "created")) {
    const std::string version = pulled_product_version(record);
    StoredCatalogueRows stored = TRY(read_stored_rows_of(c, record));
    if (const auto id = pulled_integer(pulled_member(record, "id"));
        id && TRY(local_edit_stands(c, stored_product(stored, *id), record, *id, version))) {
      continue;
    }
    const ProductRowChoice as_sent{member_text_or(record, "deleted_at", nullptr),
                                   pulled_number(pulled_member(record, "Unit_price")).value_or(0)};
    PendingRows rows;
    add_pulled_product(rows, record, as_sent, version, stored);
    TRY(add_product_price_snapshot(c, rows, record, empresa_id, false, stored));
    TRY(write_pending_rows(c, rows, empresa_id, time_text, {pulled_integer(pulled_member(record, "id")).value_or(0)}));
  }
  return success();
}

Result<StoredCatalogueRows> read_stored_catalogue_rows(db::Conn& c, std::int64_t lowest, std::int64_t highest,
                                                       const std::vector<const json::Json*>& records) {
  constexpr std::string_view kContext = "Error leyendo los productos guardados antes de escribir los de la nube";
  StoredCatalogueRows out;
  const auto products = db::read_records<StoredProductRow, db::ColumnKinds::Converted>(
      c,
      "SELECT remote_id, empresa_id, sync_status, local_id, local_edit_over, name, unit_price, tax_percent, deleted_at "
      "FROM products_local "
      "WHERE remote_id BETWEEN ?1 AND ?2",
      {lowest, highest});
  if (!products.ok()) return db::db_error(kContext, products.error());
  out.products.reserve(products.value().size());
  for (const auto& row : products.value()) out.products.emplace(row.remote_id, static_cast<const StoredProduct&>(row));
  const auto stock = db::read_records<StoredStockRow, db::ColumnKinds::Converted>(
      c,
      "SELECT product_id, warehouse_id, coalesce(empresa_id, 0) AS empresa_id FROM product_warehouses_local "
      "WHERE product_id BETWEEN ?1 AND ?2",
      {lowest, highest});
  if (!stock.ok()) return db::db_error(kContext, stock.error());
  for (const auto& row : stock.value()) out.stock_company[{row.product_id, row.warehouse_id}] = row.empresa_id;
  std::string price_ids = "[";
  for (const json::Json* record : records) collect_price_ids(*record, price_ids);
  price_ids += ']';
  if (price_ids.size() > 2) {
    const auto prices = db::read_records<StoredPriceRow, db::ColumnKinds::Converted>(
        c,
        "SELECT remote_id, empresa_id, product_id FROM product_prices_local "
        "WHERE remote_id IN (SELECT value FROM json_each(?1))",
        {price_ids});
    if (!prices.ok()) return db::db_error(kContext, prices.error());
    for (const auto& row : prices.value()) {
      out.prices.emplace(row.remote_id, static_cast<const StoredPrice&>(row));
      if (row.product_id) out.price_ids_of_product.emplace(*row.product_id, row.remote_id);
    }
  }
  return out;
}

Result<std::int64_t> upsert_pulled_product(db::Conn& c, const json::Json& record, std::int64_t empresa_id,
                                           std::string_view time_text) {
  const auto id = pulled_integer(pulled_member(record, "id"));
  if (!id || *id < 1) return Error{"Producto sin ID válido; no se confirmó la página."};
  StoredCatalogueRows stored = TRY(read_stored_rows_of(c, record));
  PendingRows rows;
  TRY(add_pulled_upsert(c, rows, record, empresa_id, stored));
  TRY(write_pending_rows(c, rows, empresa_id, time_text, {*id}));
  return *id;
}

Result<std::int64_t> upsert_pulled_page(db::Conn& c, const std::vector<const json::Json*>& records,
                                        std::int64_t empresa_id, std::string_view time_text,
                                        StoredCatalogueRows& stored) {
  PendingRows rows;
  rows.products.reserve(records.size() * row_width(kProductRows));
  std::int64_t written = 0;
  for (const json::Json* record : records) {
    const auto local = stored.products.find(json::exact_int64(pulled_member(*record, "id")).value_or(0));
    if (local != stored.products.end()) {
      if (local->second.empresa_id != empresa_id) {
        return Error{"El producto pertenece a otra empresa; no se confirmó la página."};
      }
      // A local change not yet pushed wins; the cursor still passes it.
      if (local->second.sync_status != "synced") continue;
    }
    TRY(add_pulled_upsert(c, rows, *record, empresa_id, stored));
    ++written;
  }
  TRY(write_pending_rows(c, rows, empresa_id, time_text, {}));
  return written;
}

Result<void> apply_pulled_product_delta(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  const auto empresa_id = TRY(session_company_id(c));
  for (const auto& entry : section_list(changes, "products", "deleted")) {
    const auto id = pulled_integer(entry);
    if (!id || *id < 1) return Error{"Baja de producto inválida."};
    // Only a product without unsent local changes follows the cloud.
    TRY(run_bound(c,
                  "UPDATE products_local SET deleted_at=?1,updated_at=?1 WHERE empresa_id=?2 AND remote_id=?3 AND "
                  "sync_status='synced'",
                  {std::string(time_text), empresa_id, *id}));
  }
  for (const char* list : {"created", "updated"}) {
    for (const auto& record : section_list(changes, "products", list)) {
      const auto id = pulled_integer(pulled_member(record, "id"));
      if (!id || *id < 1) return Error{"Producto sin ID válido."};
      bool found = false;
      std::optional<std::int64_t> owner;
      std::optional<std::string> status;
      {
        constexpr std::string_view kOwnerContext = "Error leyendo el producto guardado antes de los cambios de la nube";
        auto st = c.prepare("SELECT empresa_id,sync_status FROM products_local WHERE remote_id=?1");
        if (!st.ok()) return db::db_error(kOwnerContext, st.error());
        st->bind(1, *id);
        const auto row = st->step();
        if (!row.ok()) return db::db_error(kOwnerContext, row.error());
        found = *row;
        if (found) {
          owner = st->opt_int64(0);
          status = st->opt_text(1);
        }
      }
      if (found && owner != empresa_id) return Error{"El ID del producto pertenece a otra empresa."};
      // Unsent local changes win until they are sent.
      if (found && status != "synced") continue;
      TRY(upsert_pulled_product(c, record, empresa_id, time_text));
    }
  }
  return success();
}

}  // namespace mq::pull_sync
