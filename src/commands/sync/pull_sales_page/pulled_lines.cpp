// A pulled sale's lines: the cloud's list is the whole list, so it replaces
// the stored lines, each under a local id made from its cloud id, carrying
// over the cost and the returns of the line it continues.
#include <string>

#include "commands/sync/pull_sales_page/pulled_sale_steps.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/member_read.hpp"

namespace mq::pull_sales_page {
namespace {

// The line's own text when it has one, else the company's catalogue entry,
// else the empty text.
Result<std::string> pulled_line_product_text(db::Conn& c, const json::Json& line, const char* key, const char* alias,
                                             const char* lookup_sql, std::int64_t product_id, std::int64_t empresa_id) {
  if (auto own = json::nonblank_text_member(line, key, alias)) return *own;
  const auto found = TRY(db::query_value<std::string>(c, "Catálogo de detalle", lookup_sql, product_id, empresa_id));
  return found.value_or(std::string());
}

Result<void> insert_pulled_line(db::Conn& c, const json::Json& line, std::string_view sale_local_id,
                                std::int64_t empresa_id, std::string_view now,
                                std::vector<sale_line_cost::StoredLineCost>& previous) {
  const std::int64_t remote_id = json::member_int64(line, "remote_id").value_or(0);
  const std::string local_id = "remote-saled-" + std::to_string(remote_id);
  const std::int64_t product_id = json::member_int64(line, "product_id").value_or(0);
  const std::string name = TRY(pulled_line_product_text(
      c, line, "product_name", "productName",
      "SELECT name FROM products_local WHERE remote_id = ?1 AND empresa_id = ?2", product_id, empresa_id));
  const std::string code = TRY(pulled_line_product_text(
      c, line, "product_code", "productCode",
      "SELECT code FROM products_local WHERE remote_id = ?1 AND empresa_id = ?2", product_id, empresa_id));
  const auto number = [&](const char* key) { return json::member_number(line, key).value_or(0); };
  const auto optional_number = [&](const char* key) { return json::member_number(line, key); };
  const auto text_at = [&](const char* key) { return json::member_text(line, key); };
  TRY(db::execute(
      c, "Escritura de venta",
      "INSERT INTO sale_details (local_id, sale_local_id, remote_id, empresa_id, product_id, sale_unit_id, quantity, "
      "unit_price, unit_price_for_backend, unit_cost, total, total_price, tax_net, tax_id, tax_percent, tax_method, "
      "discount, discount_method, discount_net, discount_distributed, individual_discount_on_subtotal, "
      "snapshot_base_original, snapshot_discount_individual, snapshot_discount_global, snapshot_discount_total, "
      "snapshot_subtotal, snapshot_tax, snapshot_line_total, snapshot_net_unit_price, snapshot_calculation_version, "
      "product_name, product_code, custom_name, custom_code, type_product, pharmacy_split_parent_local_id, "
      "product_date_local_id, pvp, created_at, updated_at, parent_remote_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
      "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, "
      "?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?39, ?40)",
      local_id, sale_local_id, remote_id, empresa_id, product_id, json::member_int64(line, "sale_unit_id"),
      number("quantity"), number("unit_price"), optional_number("unit_price_for_backend"), number("unit_cost"),
      number("total"), number("total_price"), number("tax_net"), json::member_int64(line, "tax_id"),
      number("tax_percent"), text_at("tax_method").value_or("1"), number("discount"),
      text_at("discount_method").value_or("2"), number("discount_net"), number("discount_distributed"),
      number("individual_discount_on_subtotal"), optional_number("snapshot_base_original"),
      optional_number("snapshot_discount_individual"), optional_number("snapshot_discount_global"),
      optional_number("snapshot_discount_total"), optional_number("snapshot_subtotal"), optional_number("snapshot_tax"),
      optional_number("snapshot_line_total"), optional_number("snapshot_net_unit_price"),
      text_at("snapshot_calculation_version"), name, code, text_at("custom_name"), text_at("custom_code"),
      text_at("type_product"), text_at("pharmacy_split_parent_local_id"), text_at("product_date_local_id"),
      optional_number("pvp"), now, json::member_int64(line, "parent_remote_id")));
  const auto kept = sale_line_cost::apply_pulled_line_costs(previous, c, empresa_id, sale_local_id, local_id, line);
  if (!kept.ok()) return db::db_error("Foto de costo local", kept.error());
  return {};
}

}  // namespace

Result<void> replace_pulled_sale_lines(db::Conn& c, const json::Json& details, std::string_view sale_local_id,
                                       std::int64_t empresa_id, std::string_view time_text,
                                       std::vector<sale_line_cost::StoredLineCost>& previous) {
  // No list, or an empty one, says nothing about the lines: they stay.
  if (!details.is_array() || details.empty()) return {};
  TRY(db::execute(c, "Escritura de venta", "DELETE FROM sale_details WHERE sale_local_id = ?1", sale_local_id));
  // A line that is no object reads as one with every field absent.
  static const json::Json kNoLineFields = json::Json::object();
  for (const auto& line : details) {
    TRY(insert_pulled_line(c, line.is_object() ? line : kNoLineFields, sale_local_id, empresa_id, time_text, previous));
  }
  return {};
}

}  // namespace mq::pull_sales_page
