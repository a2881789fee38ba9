/*
 * Stores the cloud's point-of-sale settings in the single row with id 1 while keeping what this
 * desktop has changed. The local values are read first, the cloud's record then replaces the whole
 * row, and the kept values are written back over it. Two marks in app_meta decide what is kept:
 * one for direct printing alone, one for the print and customer fields together. Reading after the
 * replacement would return the cloud's values and lose the local ones.
 */
#include <array>
#include <string>

#include "commands/sync/pull_sync/operations.hpp"
#include "commands/sync/pull_sync/pulled_values.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "db/json_lenient.hpp"

namespace mq::pull_sync {
namespace {

// The 21 integer options in the insert's column order, with their defaults.
constexpr std::array<std::pair<const char*, std::int64_t>, 21> kPosOptions = {{
    {"sale_weight", 0},          {"cambio_simple", 0},        {"show_note", 0},
    {"show_command_normal", 0},  {"impresion_directa", 0},    {"separate_product_lines", 0},
    {"mostrar_logo", 0},         {"mostrar_nombre_comercial", 0}, {"mostrar_ruc", 0},
    {"mostrar_numero_venta", 0}, {"mostrar_metodos_pago", 0}, {"show_command_movil", 0},
    {"pharmacy_mode", 0},        {"show_customer", 1},        {"show_discount", 1},
    {"show_address", 1},         {"show_email", 0},           {"show_phone", 1},
    {"show_seller", 0},          {"show_savings", 0},         {"show_message", 0},
}};

// A missing list, a value that is not an array and an empty array all count as no record.
bool holds_a_record(const json::Json& section, std::string_view list) {
  const auto& value = pulled_member(section, list);
  return value.is_array() && !value.empty();
}

// The row's values of the columns the statement names, when the row exists.
Result<std::optional<std::vector<BoundValue>>> read_snapshot_values(db::Conn& c, std::string_view sql, int count) {
  // No row gives an empty optional rather than an error, and the caller then has nothing to
  // restore.
  auto st = TRY(c.prepare(sql));
  if (!TRY(st.step())) return std::optional<std::vector<BoundValue>>{};
  std::vector<BoundValue> values;
  for (int i = 0; i < count; ++i) {
    // Whatever is not text is read as an integer, so a NULL text column would come back as a
    // number. The customer query turns a NULL note into '' for that reason to hold.
    if (st.column_type(i) == db::ColType::Text) {
      values.emplace_back(st.text(i));
    } else {
      values.emplace_back(st.int64(i));
    }
  }
  return std::optional<std::vector<BoundValue>>{std::move(values)};
}

// The column order is a contract with kRestorePrintFields: the first column read is bound to ?1
// there, the ninth to ?9. A column added to one must be added to the other at the same place, and
// to the count passed to read_snapshot_values.
constexpr const char* kReadPrintFields =
    "SELECT mostrar_logo, mostrar_nombre_comercial, mostrar_ruc, mostrar_numero_venta,\n"
    "mostrar_metodos_pago, separate_product_lines, impresion_directa, cambio_simple, show_note\n"
    "FROM pos_settings_snapshot WHERE id = 1";
constexpr const char* kReadCustomerFields =
    "SELECT show_customer, show_discount, show_address, show_email, show_phone,\n"
    "show_seller, show_savings, show_message, COALESCE(note_customer, '')\n"
    "FROM pos_settings_snapshot WHERE id = 1";
// The 25 values are the company, the 21 options as ?2 to ?22, then the customer note, the default
// sale note and the time. show_customer, the fourteenth option, lands on ?15; reordering
// kPosOptions without these columns would store options under each other's names.
constexpr const char* kWritePosSettings =
    "INSERT OR REPLACE INTO pos_settings_snapshot (id, empresa_id, sale_weight, cambio_simple, show_note, "
    "show_command_normal, impresion_directa, separate_product_lines, mostrar_logo, mostrar_nombre_comercial, "
    "mostrar_ruc, mostrar_numero_venta, mostrar_metodos_pago, show_command_movil, pharmacy_mode, show_customer, "
    "show_discount, show_address, show_email, show_phone, show_seller, show_savings, show_message, note_customer, "
    "default_sale_note, updated_at)\n"
    "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, "
    "?23, ?24, ?25)";
constexpr const char* kRestorePrintFields =
    "UPDATE pos_settings_snapshot SET mostrar_logo = ?1, mostrar_nombre_comercial = ?2,\n"
    "mostrar_ruc = ?3, mostrar_numero_venta = ?4, mostrar_metodos_pago = ?5,\n"
    "separate_product_lines = ?6, impresion_directa = ?7, cambio_simple = ?8, show_note = ?9\n"
    "WHERE id = 1";
// Bound by position from kReadCustomerFields, with the note last as ?9.
constexpr const char* kRestoreCustomerFields =
    "UPDATE pos_settings_snapshot SET show_customer = ?1, show_discount = ?2, show_address = ?3,\n"
    "show_email = ?4, show_phone = ?5, show_seller = ?6, show_savings = ?7, show_message = ?8,\n"
    "note_customer = ?9 WHERE id = 1";

}  // namespace

// A missing mark compares unequal to "1", so a desktop that never set it counts as unedited.
Result<bool> read_pos_settings_local_dirty(db::Conn& c) {
  const auto flag =
      TRY(db::query_value<std::string>(c, "Error leyendo los cambios locales de la caja",
                                       "SELECT value FROM app_meta WHERE key = 'pos_settings_local_dirty'"));
  return flag == "1";
}

Result<void> apply_pulled_pos_settings(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  const auto& section = pulled_member(changes, "pos_settings");
  // Leaves before asking for the company or touching the row, so a page without settings costs no
  // query here.
  if (!holds_a_record(section, "created") && !holds_a_record(section, "updated")) return success();
  const auto empresa_id = TRY(session_company_id(c));

  // What the desktop owns, read before the cloud's record replaces the row.
  std::optional<std::int64_t> local_print;
  const auto preserved =
      TRY(db::query_value<std::string>(c, "Error leyendo la impresión directa local",
                                       "SELECT value FROM app_meta WHERE key = 'print_direct_local_preserved'"));
  if (preserved == "1") {
    // Stays empty when there is no settings row yet, and the cloud's value is then left in place.
    local_print = TRY(db::query_value<std::int64_t>(
        c, "Error leyendo la impresión directa", "SELECT impresion_directa FROM pos_settings_snapshot WHERE id = 1"));
  }
  std::optional<std::vector<BoundValue>> print_fields;
  // The mark keeps only the columns named in the two read queries. sale_weight,
  // show_command_normal, show_command_movil, pharmacy_mode and default_sale_note take the cloud's
  // values even while it is set.
  if (TRY(read_pos_settings_local_dirty(c))) {
    print_fields = TRY(read_snapshot_values(c, kReadPrintFields, 9));
  }
  std::optional<std::vector<BoundValue>> customer_fields;
  if (TRY(read_pos_settings_local_dirty(c))) {
    customer_fields = TRY(read_snapshot_values(c, kReadCustomerFields, 9));
  }

  // Every record writes the same row, so with several in one page the last one stands.
  for (const auto& record : section_list(changes, "pos_settings", "created")) {
    std::vector<BoundValue> values{empresa_id};
    for (const auto& [key, fallback] : kPosOptions) {
      // An option that is missing or unreadable takes its own default: show_customer becomes 1,
      // show_email becomes 0. It does not keep the value stored before.
      values.emplace_back(db::json_as_i64_lenient(pulled_member(record, key)).value_or(fallback));
    }
    values.emplace_back(pulled_text(pulled_member(record, "note_customer")).value_or(""));
    // A missing default sale note is stored as NULL, unlike the customer note just above, which
    // becomes an empty text.
    if (auto note = pulled_text(pulled_member(record, "default_sale_note"))) {
      values.emplace_back(*note);
    } else {
      values.emplace_back(nullptr);
    }
    values.emplace_back(std::string(time_text));
    TRY(run_bound(c, kWritePosSettings, values));
  }
  if (print_fields) {
    TRY(run_bound(c, kRestorePrintFields, *print_fields));
  }
  // Needed apart from the print fields because its mark can be set while the general one is not.
  if (local_print) {
    TRY(run_bound(c, "UPDATE pos_settings_snapshot SET impresion_directa = ?1 WHERE id = 1", {*local_print}));
  }
  if (customer_fields) {
    TRY(run_bound(c, kRestoreCustomerFields, *customer_fields));
  }
  return success();
}

}  // namespace mq::pull_sync
