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
  using json::field;
  using R = FiscalWarehouseRouteInput;
  return json::record_fields<R>("FiscalWarehouseRouteInput", field("warehouseId", &R::warehouse_id),
                                field("emisorType", &R::emisor_type), field("emisorId", &R::emisor_id),
                                field("establecimientoCode", &R::establecimiento_code),
                                field("ptoEmisionCode", &R::pto_emision_code),
                                field("dirEstablecimiento", &R::dir_establecimiento));
}

struct FiscalEmissionConfigurationInput {
  std::string invoice_emission_mode;
  std::vector<FiscalWarehouseRouteInput> warehouse_routes;
};
constexpr auto json_record(const FiscalEmissionConfigurationInput*) {
  using json::field;
  using R = FiscalEmissionConfigurationInput;
  // A missing route list is an empty one; null is refused.
  return json::record_fields<R>("FiscalEmissionConfigurationInput",
                                field("invoiceEmissionMode", &R::invoice_emission_mode),
                                field("warehouseRoutes", &R::warehouse_routes, json::Presence::Defaulted));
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
  using json::field;
  using R = FiscalWarehouseRoute;
  return json::record_fields<R>(
      "FiscalWarehouseRoute", field("warehouse_id", &R::warehouse_id),
      field("warehouse_name", &R::warehouse_name), field("emisor_type", &R::emisor_type),
      field("emisor_id", &R::emisor_id), field("rucadicional_id", &R::rucadicional_id),
      field("establecimiento_id", &R::establecimiento_id), field("ptoemision_id", &R::ptoemision_id),
      field("establecimiento_code", &R::establecimiento_code), field("pto_emision_code", &R::pto_emision_code),
      field("dir_establecimiento", &R::dir_establecimiento));
}

struct FiscalEmissionConfiguration {
  std::string invoice_emission_mode;
  std::vector<FiscalWarehouseRoute> warehouse_routes;
};
constexpr auto json_record(const FiscalEmissionConfiguration*) {
  using json::field;
  using R = FiscalEmissionConfiguration;
  return json::record_fields<R>("FiscalEmissionConfiguration",
                                field("invoice_emission_mode", &R::invoice_emission_mode),
                                field("warehouse_routes", &R::warehouse_routes));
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
constexpr auto json_record(const ActiveFiscalRoute*) {
  using json::field;
  using R = ActiveFiscalRoute;
  return json::record_fields<R>(
      "ActiveFiscalRoute", field("emisor_type", &R::emisor_type), field("emisor_id", &R::emisor_id),
      field("rucadicional_id", &R::rucadicional_id), field("establecimiento_id", &R::establecimiento_id),
      field("ptoemision_id", &R::ptoemision_id), field("establecimiento_code", &R::establecimiento_code),
      field("pto_emision_code", &R::pto_emision_code), field("dir_establecimiento", &R::dir_establecimiento));
}

}  // namespace mq::fiscal_routing
