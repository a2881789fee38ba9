// The combo unit's records: the requests of the combo form and of the combo
// import, the answers of the combo screens, and the kitchen component a
// combo line's choices expand into. Request keys are snake_case. Optional
// members and members with a default may be left off the end of the array
// form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"

namespace mq::combos {

// ---- requests ----

struct ComboItemInput {
  std::int64_t product_id = 0;
  double quantity = 0;
  std::optional<std::int64_t> unit_id;
};
constexpr auto json_record(const ComboItemInput*) {
  using R = ComboItemInput;
  return json::record_of<R>("ComboItemInput", json::member<&R::unit_id>(json::Presence::OptionalDefaulted));
}

struct ComboVariantInput {
  std::int64_t product_id = 0;
  double quantity = 0;
  double extra_price = 0;
  std::optional<std::int64_t> unit_id;
};
constexpr auto json_record(const ComboVariantInput*) {
  using R = ComboVariantInput;
  return json::record_of<R>("ComboVariantInput", json::member<&R::unit_id>(json::Presence::OptionalDefaulted));
}

// The combo form of create_combo and update_combo.
struct ComboInput {
  std::string name;
  std::optional<std::string> code;
  std::optional<std::int64_t> category_id;
  std::optional<std::int64_t> tax_id;
  double tax_percent = 0;
  std::string tax_method;  // "2": the price includes the tax
  double price = 0;
  std::optional<std::string> image_url;
  std::optional<std::int64_t> impresora_logica_id;  // the kitchen area that prints it
  std::vector<ComboItemInput> items;
  std::vector<ComboVariantInput> variants;
};
constexpr auto json_record(const ComboInput*) {
  using R = ComboInput;
  return json::record_of<R>("ComboInput", json::member<&R::code>(json::Presence::OptionalDefaulted),
                            json::member<&R::category_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::tax_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::tax_percent>(json::Presence::Defaulted),
                            json::member<&R::image_url>(json::Presence::OptionalDefaulted),
                            json::member<&R::impresora_logica_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::items>(json::Presence::Defaulted),
                            json::member<&R::variants>(json::Presence::Defaulted));
}

struct ImportComboItem {
  std::string product_code;
  double quantity = 0;
  std::optional<std::string> unit_name;
};
constexpr auto json_record(const ImportComboItem*) {
  using R = ImportComboItem;
  return json::record_of<R>("ImportComboItem", json::member<&R::unit_name>(json::Presence::OptionalDefaulted));
}

struct ImportComboVariant {
  std::string product_code;
  double quantity = 0;
  double extra_price = 0;
};
constexpr auto json_record(const ImportComboVariant*) {
  return json::record_of<ImportComboVariant>("ImportComboVariant");
}

// One combo of a spreadsheet: products by code, units by name.
struct ImportComboRow {
  std::string code;
  std::string name;
  double price = 0;
  double tax_percent = 0;
  std::string tax_method = "1";
  std::vector<ImportComboItem> items;
  std::vector<ImportComboVariant> variants;
  std::optional<std::int64_t> impresora_logica_id;
};
constexpr auto json_record(const ImportComboRow*) {
  using R = ImportComboRow;
  return json::record_of<R>("ImportComboRow", json::member<&R::tax_percent>(json::Presence::Defaulted),
                            json::member<&R::tax_method>().or_default(std::string("1")),
                            json::member<&R::items>(json::Presence::Defaulted),
                            json::member<&R::variants>(json::Presence::Defaulted),
                            json::member<&R::impresora_logica_id>(json::Presence::OptionalDefaulted));
}

// ---- answers ----

struct ComboListItem {
  std::int64_t remote_id = 0;
  std::string name;
  std::optional<std::string> code;
  double unit_price = 0;
  double cost = 0;
  std::optional<std::int64_t> impresora_logica_id;
  std::optional<std::string> impresora_name;
  std::int64_t item_count = 0;
  std::int64_t variant_count = 0;
};
constexpr auto json_record(const ComboListItem*) { return json::record_of<ComboListItem>("ComboListItem"); }

struct ComboListPage {
  std::vector<ComboListItem> combos;
  std::int64_t total = 0;  // every page together
};
constexpr auto json_record(const ComboListPage*) { return json::record_of<ComboListPage>("ComboListPage"); }

struct ComboItemDetail {
  std::int64_t id = 0;
  std::int64_t product_id = 0;
  std::string product_name;
  double quantity = 0;
  std::optional<std::int64_t> unit_id;
  std::optional<std::int64_t> base_unit_id;  // the product's own unit
  double cost = 0;
};
constexpr auto json_record(const ComboItemDetail*) { return json::record_of<ComboItemDetail>("ComboItemDetail"); }

struct ComboVariantDetail {
  std::int64_t id = 0;
  std::optional<std::int64_t> combo_product_variant_id;  // the cloud's id
  std::int64_t product_id = 0;
  std::string product_name;
  double quantity = 0;
  double extra_price = 0;
  std::optional<std::int64_t> unit_id;
  std::optional<std::int64_t> base_unit_id;
};
constexpr auto json_record(const ComboVariantDetail*) {
  return json::record_of<ComboVariantDetail>("ComboVariantDetail");
}

// The combo's own row, read apart from its recipe.
struct ComboHeader {
  std::int64_t remote_id = 0;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::int64_t> category_id;
  std::optional<std::int64_t> tax_id;
  double tax_percent = 0;
  std::string tax_method;
  double price = 0;
  double cost = 0;
  std::optional<std::string> image_url;
  std::optional<std::int64_t> impresora_logica_id;
};
constexpr auto json_record(const ComboHeader*) { return json::record_of<ComboHeader>("ComboHeader"); }

struct ComboDetail : ComboHeader {
  std::vector<ComboItemDetail> items;
  std::vector<ComboVariantDetail> variants;
};
constexpr auto json_record(const ComboDetail*) {
  using R = ComboDetail;
  return json::record_extending<R, ComboHeader>("ComboDetail", json::member<&R::items>(), json::member<&R::variants>());
}

struct ComboGroupOption {
  std::int64_t id = 0;
  std::int64_t group_id = 0;
  std::int64_t combo_product_id = 0;
  std::int64_t product_id = 0;
  std::string product_name;
  double quantity = 0;
  std::optional<std::int64_t> unit_id;
  std::optional<std::int64_t> base_unit_id;
  double precio_exceso = 0;  // the price of a pick beyond the included ones
};
constexpr auto json_record(const ComboGroupOption*) { return json::record_of<ComboGroupOption>("ComboGroupOption"); }

// A choice group as the cloud sent it, read apart from its options.
struct ComboGroupRow {
  std::int64_t id = 0;
  std::int64_t combo_product_id = 0;
  std::string nombre;
  std::int64_t orden = 0;
  std::int64_t minimo = 0;
  std::optional<std::int64_t> maximo;     // none: no upper bound
  std::optional<std::int64_t> incluidas;  // picks the combo's price includes
  bool imprimir_con_anterior = false;
  std::optional<std::int64_t> base_product_id;
  std::string updated_at;
};
constexpr auto json_record(const ComboGroupRow*) { return json::record_of<ComboGroupRow>("ComboGroupRow"); }

struct ComboVariantGroup : ComboGroupRow {
  std::vector<ComboGroupOption> options;
};
constexpr auto json_record(const ComboVariantGroup*) {
  using R = ComboVariantGroup;
  return json::record_extending<R, ComboGroupRow>("ComboVariantGroup", json::member<&R::options>());
}

struct ImportCombosResult {
  std::int64_t created = 0;
  std::int64_t updated = 0;
  std::vector<std::string> errors;  // one line per problem, in the order met
};
constexpr auto json_record(const ImportCombosResult*) {
  return json::record_of<ImportCombosResult>("ImportCombosResult");
}

// One component printed under a product of a kitchen ticket: a combo line's
// choice, extra or added item. The kitchen tickets read it from the page and
// write it back with every key, `grupo` as null when there is none.
struct ComandaExtra {
  bool opcion = false;  // a chosen option of a choice group
  double cantidad = 1;
  std::string nombre;
  std::optional<std::string> grupo;  // entries of one group print as one segment
  bool cobrado = false;
  bool con_incluidos = false;  // its group has included units
  bool imprimir_con_anterior = false;
  bool agregado = false;
};
constexpr auto json_record(const ComandaExtra*) {
  using R = ComandaExtra;
  return json::record_of<R>(
      "ComandaExtra", json::member<&R::opcion>(json::Presence::Defaulted), json::member<&R::cantidad>().or_default(1.0),
      json::member<&R::grupo>(json::Presence::OptionalDefaulted), json::member<&R::cobrado>(json::Presence::Defaulted),
      json::member<&R::con_incluidos>(json::Presence::Defaulted),
      json::member<&R::imprimir_con_anterior>(json::Presence::Defaulted),
      json::member<&R::agregado>(json::Presence::Defaulted));
}

}  // namespace mq::combos
