// The fiscal emission configuration as the settings screen sends and reads
// it. Input keys are camelCase, answer keys snake_case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::fiscal_routing {

struct FiscalWarehouseRouteInput {
  std::int64_t warehouse_id = 0;
  std::string emisor_type;
  std::int64_t emisor_id = 0;
  std::string establecimiento_code;
  std::string pto_emision_code;
  std::optional<std::string> dir_establecimiento;
};
constexpr auto json_record(const FiscalWarehouseRouteInput*) {
  using R = FiscalWarehouseRouteInput;
  return json::record_of<R>("FiscalWarehouseRouteInput", json::member<&R::warehouse_id>().keyed("warehouseId"),
                            json::member<&R::emisor_type>().keyed("emisorType"),
                            json::member<&R::emisor_id>().keyed("emisorId"),
                            json::member<&R::establecimiento_code>().keyed("establecimientoCode"),
                            json::member<&R::pto_emision_code>().keyed("ptoEmisionCode"),
                            json::member<&R::dir_establecimiento>().keyed("dirEstablecimiento"));
}

struct FiscalEmissionConfigurationInput {
  std::string invoice_emission_mode;
  std::vector<FiscalWarehouseRouteInput> warehouse_routes;
};
constexpr auto json_record(const FiscalEmissionConfigurationInput*) {
  using R = FiscalEmissionConfigurationInput;
  return json::record_of<R>("FiscalEmissionConfigurationInput",
                            json::member<&R::invoice_emission_mode>().keyed("invoiceEmissionMode"),
                            json::member<&R::warehouse_routes>(json::Presence::Defaulted).keyed("warehouseRoutes"));
}

// One warehouse with its active route; the route members are null when it
// has none.
struct FiscalWarehouseRoute {
  std::int64_t warehouse_id = 0;
  std::string warehouse_name;
  std::optional<std::string> emisor_type;
  std::optional<std::int64_t> emisor_id;
  std::optional<std::int64_t> rucadicional_id;
  std::optional<std::int64_t> establecimiento_id;
  std::optional<std::int64_t> ptoemision_id;
  std::optional<std::string> establecimiento_code;
  std::optional<std::string> pto_emision_code;
  std::optional<std::string> dir_establecimiento;
};
constexpr auto json_record(const FiscalWarehouseRoute*) {
  return json::record_of<FiscalWarehouseRoute>("FiscalWarehouseRoute");
}

struct FiscalEmissionConfiguration {
  std::string invoice_emission_mode;
  std::vector<FiscalWarehouseRoute> warehouse_routes;
};
constexpr auto json_record(const FiscalEmissionConfiguration*) {
  return json::record_of<FiscalEmissionConfiguration>("FiscalEmissionConfiguration");
}

// The active route of one warehouse as a new sale reads it.
struct ActiveFiscalRoute {
  std::string emisor_type;
  std::int64_t emisor_id = 0;
  std::optional<std::int64_t> rucadicional_id;
  std::optional<std::int64_t> establecimiento_id;
  std::optional<std::int64_t> ptoemision_id;
  std::string establecimiento_code;
  std::string pto_emision_code;
  std::optional<std::string> dir_establecimiento;
};
constexpr auto json_record(const ActiveFiscalRoute*) { return json::record_of<ActiveFiscalRoute>("ActiveFiscalRoute"); }

}  // namespace mq::fiscal_routing
