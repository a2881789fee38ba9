#include <string>
#include <vector>

#include "commands/sync/pull_sales_page/operations.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"

namespace mq::pull_sales_page {

Result<void> defer_pulled_sale(db::Conn& c, std::int64_t empresa_id, const json::Json& sale,
                               std::string_view time_text) {
  const auto remote_id = sale.is_object() && sale.contains("remote_id") ? json::exact_int64(sale.at("remote_id"))
                                                                         : std::nullopt;
  if (!remote_id) return Error{"ID de venta diferida inválido."};
  TRY(db::execute(c, "Conservar proyección diferida de venta",
                  "INSERT INTO sales_pull_deferred (empresa_id,remote_id,sale_json,checked_at) VALUES (?1,?2,?3,?4) "
                  "ON CONFLICT(empresa_id,remote_id) DO UPDATE SET sale_json=excluded.sale_json,"
                  "checked_at=excluded.checked_at",
                  empresa_id, *remote_id, json::write_text(sale), std::string(time_text)));
  return {};
}

Result<std::vector<DeferredSale>> read_deferred_sales(db::Conn& c, std::int64_t empresa_id) {
  auto st = TRY(db::query_detail::prepared(
      c, "Leer cola de ventas diferidas",
      "SELECT remote_id,sale_json FROM sales_pull_deferred WHERE empresa_id=?1 ORDER BY checked_at,remote_id LIMIT 50",
      empresa_id));
  std::vector<DeferredSale> out;
  while (true) {
    const auto row = st.step();
    if (!row.ok()) return db::db_error("Leer cola de ventas diferidas", row.error());
    if (!row.value()) break;
    out.push_back({st.int64(0), st.text(1)});
  }
  return out;
}

Result<void> confirm_deferred_sale(db::Conn& c, std::int64_t empresa_id, std::int64_t remote_id) {
  TRY(db::execute(c, "Confirmar proyección diferida de venta",
                  "DELETE FROM sales_pull_deferred WHERE empresa_id=?1 AND remote_id=?2", empresa_id, remote_id));
  return {};
}

Result<void> postpone_deferred_sale(db::Conn& c, std::int64_t empresa_id, std::int64_t remote_id,
                                    std::string_view time_text) {
  const int changed =
      TRY(db::execute(c, "Posponer proyección de venta sin perder evidencia",
                      "UPDATE sales_pull_deferred SET checked_at=?1 WHERE empresa_id=?2 AND remote_id=?3",
                      std::string(time_text), empresa_id, remote_id));
  if (changed != 1) {
    return Error{"No se encontró una única entidad local para confirmar el evento; se conserva pendiente."};
  }
  return {};
}

}  // namespace mq::pull_sales_page
