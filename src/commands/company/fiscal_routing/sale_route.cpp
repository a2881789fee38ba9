// The fiscal route stamped on a new sale. A sale keeps it: later changes of
// the mode, a route or an issuer's defaults never touch existing sales.
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/fiscal_routing/issuer_settings.hpp"
#include "commands/company/fiscal_routing/operations.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::fiscal_routing {

namespace {

Result<ActiveFiscalRoute> read_active_route(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id) {
  auto stmt = TRY(db::query_row(
      c,
      "SELECT emisor_type, emisor_id, rucadicional_id, establecimiento_id, ptoemision_id, establecimiento_code, "
      "pto_emision_code, dir_establecimiento FROM fiscal_warehouse_routing_local "
      "WHERE empresa_id = ?1 AND warehouse_id = ?2 AND is_active = 1",
      empresa_id, warehouse_id));
  return db::read_current_record<ActiveFiscalRoute>(stmt);
}

std::optional<std::string> valid_code_or_none(const std::string& code) {
  auto normal = normalize_fiscal_code(code);
  if (!normal.ok()) return std::nullopt;
  return std::move(normal).value();
}

Result<SaleFiscalRoute> route_by_selected_issuer(db::Conn& c, std::optional<std::int64_t> rucadicional_id) {
  if (rucadicional_id) TRY(ensure_issuer_allowed(c, "rucadicional", *rucadicional_id));
  const IssuerKey issuer = TRY(resolve_issuer_key(c, rucadicional_id));
  const auto [codes, address] = TRY(detail::stored_series_of(c, issuer));
  SaleFiscalRoute route;
  route.rucadicional_id = rucadicional_id;
  route.invoice_emission_mode = std::string(kModeRucSelector);
  // An invalid default is stamped absent; the emission looks it up again
  // and refuses it there.
  route.establecimiento_code = valid_code_or_none(codes.establecimiento);
  route.pto_emision_code = valid_code_or_none(codes.pto_emision);
  route.dir_establecimiento = non_blank_text(address);
  return route;
}

Result<SaleFiscalRoute> route_by_warehouse(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id) {
  auto read = read_active_route(c, empresa_id, warehouse_id);
  if (!read.ok()) {
    return Error{"INVOICE_WAREHOUSE_CONFIGURATION_MISSING: El almacén no tiene una serie fiscal configurada."};
  }
  const ActiveFiscalRoute& active = *read;
  const bool consistent =
      (active.emisor_type == "rucadicional" && active.rucadicional_id == active.emisor_id) ||
      (active.emisor_type == "sridata" && !active.rucadicional_id);
  if (!consistent) {
    return Error{"INVOICE_WAREHOUSE_EMITTER_MISMATCH: El emisor configurado no coincide con la serie del almacén."};
  }
  TRY(ensure_issuer_allowed(c, active.emisor_type, active.emisor_id));
  SaleFiscalRoute route;
  route.establecimiento_code = TRY(normalize_fiscal_code(active.establecimiento_code));
  route.pto_emision_code = TRY(normalize_fiscal_code(active.pto_emision_code));
  if (active.emisor_type == "rucadicional") route.rucadicional_id = active.rucadicional_id;
  route.invoice_emission_mode = std::string(kModeWarehouse);
  route.establecimiento_id = active.establecimiento_id;
  route.ptoemision_id = active.ptoemision_id;
  route.dir_establecimiento = active.dir_establecimiento;
  return route;
}

}  // namespace

Result<SaleFiscalRoute> resolve_sale_fiscal_route(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id,
                                                  std::optional<std::int64_t> rucadicional_id) {
  const std::string mode = TRY(invoice_emission_mode(c, empresa_id));
  if (mode == kModeWarehouse) return route_by_warehouse(c, empresa_id, warehouse_id);
  return route_by_selected_issuer(c, rucadicional_id);
}

}  // namespace mq::fiscal_routing
