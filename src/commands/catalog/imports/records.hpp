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

// Declares the rows that the product, client and supplier imports take in and the result they
// answer with, as plain structs without behaviour. Beside each struct stands a constexpr
// json_record overload that describes it to the JSON layer; the overload is picked by the
// pointer's type, and the pointer itself is unnamed and never read. An overload lists just the
// members that need more than their own name: whether they may be absent, and a key that differs
// from the member's name. Price slots nest in product rows and error rows in the result, so a
// change to either also changes the JSON of the record that holds it.
struct ImportPriceSlot {
  // Has no Presence in json_record below, unlike a product row's price: the 0 is the C++ starting
  // value, not a declared fallback for an absent key.
  double price = 0;
  std::optional<double> pvp;
  // Empty means no lower limit was given, which a plain double could not tell apart from a limit
  // of 0.
  std::optional<double> min_amount;
  std::optional<double> max_amount;
  std::optional<std::string> name;
  // The name of the slot's sale unit, and how many product units it holds.
  std::optional<std::string> unidad_venta;
  std::optional<double> contiene;
};
constexpr auto json_record(const ImportPriceSlot*) {
  using R = ImportPriceSlot;
  // A member without keyed() goes by its C++ name, so renaming pvp or contiene would change the
  // JSON the page has to send. Where keyed() is given, the text is the key: min_amount is filled
  // from "minAmount".
  return json::record_of<R>("ImportPriceSlot", json::member<&R::pvp>(json::Presence::OptionalDefaulted),
                            json::member<&R::min_amount>(json::Presence::OptionalDefaulted).keyed("minAmount"),
                            json::member<&R::max_amount>(json::Presence::OptionalDefaulted).keyed("maxAmount"),
                            json::member<&R::name>(json::Presence::OptionalDefaulted),
                            json::member<&R::unidad_venta>(json::Presence::OptionalDefaulted).keyed("unidadVenta"),
                            json::member<&R::contiene>(json::Presence::OptionalDefaulted));
}

// The name is the one member with no Presence below. Price and the price slots are plain values
// that fall back to their initializers; the rest are optional, so an importer can tell a column
// left out from a 0 or an empty text.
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
  using R = ProductImportRow;
  // The presence has to fit the member's type: Defaulted for the plain price and prices,
  // OptionalDefaulted for the std::optional ones. Change both together. No key is written out
  // here, so type_product and stock_alert keep their snake_case in the JSON, unlike the price
  // slot's keys.
  return json::record_of<R>("ProductImportRow", json::member<&R::code>(json::Presence::OptionalDefaulted),
                            json::member<&R::price>(json::Presence::Defaulted),
                            json::member<&R::cost>(json::Presence::OptionalDefaulted),
                            json::member<&R::stock>(json::Presence::OptionalDefaulted),
                            json::member<&R::category>(json::Presence::OptionalDefaulted),
                            json::member<&R::iva>(json::Presence::OptionalDefaulted),
                            json::member<&R::type_product>(json::Presence::OptionalDefaulted),
                            json::member<&R::tax_method>(json::Presence::OptionalDefaulted),
                            json::member<&R::prices>(json::Presence::Defaulted),
                            json::member<&R::impresora_logica_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::unit>(json::Presence::OptionalDefaulted),
                            json::member<&R::brand>(json::Presence::OptionalDefaulted),
                            json::member<&R::note>(json::Presence::OptionalDefaulted),
                            json::member<&R::stock_alert>(json::Presence::OptionalDefaulted));
}

// Has the same members as a supplier row less the city, but shares no base with it: a member added
// here must be added there separately, in the struct and, if it may be absent, in json_record.
struct ClientImportRow {
  std::string name;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> adresse;
};
constexpr auto json_record(const ClientImportRow*) {
  using R = ClientImportRow;
  // The kind is the one key written out, "dniKind"; the other names are single words and read the
  // same in either style.
  return json::record_of<R>("ClientImportRow", json::member<&R::dni>(json::Presence::OptionalDefaulted),
                            json::member<&R::dni_kind>(json::Presence::OptionalDefaulted).keyed("dniKind"),
                            json::member<&R::phone>(json::Presence::OptionalDefaulted),
                            json::member<&R::email>(json::Presence::OptionalDefaulted),
                            json::member<&R::adresse>(json::Presence::OptionalDefaulted));
}

// The array form goes by position and lets optional members be left off the end, so a new optional
// member belongs after city; put earlier, it would shift the values behind it.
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
  using R = SupplierImportRow;
  return json::record_of<R>("SupplierImportRow", json::member<&R::dni>(json::Presence::OptionalDefaulted),
                            json::member<&R::dni_kind>(json::Presence::OptionalDefaulted).keyed("dniKind"),
                            json::member<&R::phone>(json::Presence::OptionalDefaulted),
                            json::member<&R::email>(json::Presence::OptionalDefaulted),
                            json::member<&R::adresse>(json::Presence::OptionalDefaulted),
                            json::member<&R::city>(json::Presence::OptionalDefaulted));
}

// Shown by the page next to a skipped row. Kinds are "invalid", "duplicate"
// and "error".
struct ImportErrorRow {
  std::uint32_t row = 0;  // 1-based position in the import
  std::string message;
  std::string kind;
};
// No member is listed, so none has a declared fallback or another key: they appear as row, message
// and kind.
constexpr auto json_record(const ImportErrorRow*) { return json::record_of<ImportErrorRow>("ImportErrorRow"); }

// The answer of every bulk import.
struct BulkImportResult {
  std::uint32_t created = 0;
  std::uint32_t skipped = 0;
  std::vector<std::string> errors;
  // Carries the position and kind that the plain texts in errors have no field for. A skipped
  // first row is reported as row 1, not 0.
  std::vector<ImportErrorRow> error_rows;
};
constexpr auto json_record(const BulkImportResult*) { return json::record_of<BulkImportResult>("BulkImportResult"); }

}  // namespace mq::imports
