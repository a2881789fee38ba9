// Rows of the bulk imports and the answer every import gives. Keys are
// snake_case except the camelCase ones written out below. Optional members
// may be left off the end of the array form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::imports {

struct ImportPriceSlot {
  double price = 0;
  std::optional<double> pvp;
  std::optional<double> min_amount;
  std::optional<double> max_amount;
  std::optional<std::string> name;
  // The name of the slot's sale unit, and how many product units it holds.
  std::optional<std::string> unidad_venta;
  std::optional<double> contiene;
};
constexpr auto json_record(const ImportPriceSlot*) {
  using json::field;
  using json::Presence;
  using R = ImportPriceSlot;
  return json::record_fields<R>("ImportPriceSlot", field("price", &R::price),
                                field("pvp", &R::pvp, Presence::OptionalDefaulted),
                                field("minAmount", &R::min_amount, Presence::OptionalDefaulted),
                                field("maxAmount", &R::max_amount, Presence::OptionalDefaulted),
                                field("name", &R::name, Presence::OptionalDefaulted),
                                field("unidadVenta", &R::unidad_venta, Presence::OptionalDefaulted),
                                field("contiene", &R::contiene, Presence::OptionalDefaulted));
}

struct ProductImportRow {
  std::optional<std::string> code;
  std::string name;
  double price = 0;  // absent: 0; null refused
  std::optional<double> cost;
  std::optional<double> stock;
  std::optional<std::string> category;
  std::optional<double> iva;
  std::optional<std::string> type_product;
  std::optional<std::string> tax_method;
  std::vector<ImportPriceSlot> prices;  // absent: none; null refused
  std::optional<std::int64_t> impresora_logica_id;
  std::optional<std::string> unit;
  std::optional<std::string> brand;
  std::optional<std::string> note;
  std::optional<double> stock_alert;
};
constexpr auto json_record(const ProductImportRow*) {
  using json::field;
  using json::Presence;
  using R = ProductImportRow;
  return json::record_fields<R>(
      "ProductImportRow", field("code", &R::code, Presence::OptionalDefaulted), field("name", &R::name),
      field("price", &R::price, Presence::Defaulted), field("cost", &R::cost, Presence::OptionalDefaulted),
      field("stock", &R::stock, Presence::OptionalDefaulted),
      field("category", &R::category, Presence::OptionalDefaulted), field("iva", &R::iva, Presence::OptionalDefaulted),
      field("type_product", &R::type_product, Presence::OptionalDefaulted),
      field("tax_method", &R::tax_method, Presence::OptionalDefaulted),
      field("prices", &R::prices, Presence::Defaulted),
      field("impresora_logica_id", &R::impresora_logica_id, Presence::OptionalDefaulted),
      field("unit", &R::unit, Presence::OptionalDefaulted), field("brand", &R::brand, Presence::OptionalDefaulted),
      field("note", &R::note, Presence::OptionalDefaulted),
      field("stock_alert", &R::stock_alert, Presence::OptionalDefaulted));
}

struct ClientImportRow {
  std::string name;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> adresse;
};
constexpr auto json_record(const ClientImportRow*) {
  using json::field;
  using json::Presence;
  using R = ClientImportRow;
  return json::record_fields<R>(
      "ClientImportRow", field("name", &R::name), field("dni", &R::dni, Presence::OptionalDefaulted),
      field("dniKind", &R::dni_kind, Presence::OptionalDefaulted),
      field("phone", &R::phone, Presence::OptionalDefaulted), field("email", &R::email, Presence::OptionalDefaulted),
      field("adresse", &R::adresse, Presence::OptionalDefaulted));
}

struct SupplierImportRow {
  std::string name;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> adresse;
  std::optional<std::string> city;
};
constexpr auto json_record(const SupplierImportRow*) {
  using json::field;
  using json::Presence;
  using R = SupplierImportRow;
  return json::record_fields<R>(
      "SupplierImportRow", field("name", &R::name), field("dni", &R::dni, Presence::OptionalDefaulted),
      field("dniKind", &R::dni_kind, Presence::OptionalDefaulted),
      field("phone", &R::phone, Presence::OptionalDefaulted), field("email", &R::email, Presence::OptionalDefaulted),
      field("adresse", &R::adresse, Presence::OptionalDefaulted), field("city", &R::city, Presence::OptionalDefaulted));
}

// Shown by the page next to a skipped row. Kinds are "invalid", "duplicate"
// and "error".
struct ImportErrorRow {
  std::uint32_t row = 0;  // 1-based position in the import
  std::string message;
  std::string kind;
};
constexpr auto json_record(const ImportErrorRow*) {
  using json::field;
  using R = ImportErrorRow;
  return json::record_fields<R>("ImportErrorRow", field("row", &R::row), field("message", &R::message),
                                field("kind", &R::kind));
}

// The answer of every bulk import.
struct BulkImportResult {
  std::uint32_t created = 0;
  std::uint32_t skipped = 0;
  std::vector<std::string> errors;
  std::vector<ImportErrorRow> error_rows;
};
constexpr auto json_record(const BulkImportResult*) {
  using json::field;
  using R = BulkImportResult;
  return json::record_fields<R>("BulkImportResult", field("created", &R::created), field("skipped", &R::skipped),
                                field("errors", &R::errors), field("error_rows", &R::error_rows));
}

}  // namespace mq::imports
