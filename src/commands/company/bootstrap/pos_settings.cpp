// The point-of-sale settings of this desktop, read and saved as one record
// over the two settings snapshots and app_meta.
#include <algorithm>
#include <string>

#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/company/bootstrap/local_readers.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "commands/company/company/company.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/weight_format.hpp"

namespace mq::bootstrap {

namespace {

using db::or_absent;
using db::or_value;
using db::read_int32;
using db::read_opt_number;
using db::read_opt_text;
using db::read_text;
using db::Stmt;

// Each group falls back whole when its row is missing or a strict column
// cannot be read; a statement that cannot run fails the read.
template <class Read>
Result<bool> read_settings_group(db::Conn& c, std::string_view sql, Read&& read) {
  // The row reader hands its values to the caller through captures, so the row itself yields a
  // bare `true`. That is how a row read to the end is told apart from none.
  auto row = detail::read_row_or_none(c, sql, {}, [&](const Stmt& s) -> Result<bool> {
    TRY(read(s));
    return true;
  });
  // An error here comes from the statement, not from a value in the row, and it ends the whole
  // settings read.
  if (!row.ok()) return db::db_error("Error leyendo configuracion POS", row.error());
  return row->value_or(false);
}

// Reads into a scratch record and copies to `out` once the row was read whole. Were the fields of
// `out` written directly, a failure in the sixth column would leave five stored values mixed with
// four defaults.
Result<void> read_ticket_switches(db::Conn& c, PosLocalSettings& out) {
  PosLocalSettings read;
  const bool found = TRY(read_settings_group(
      c,
      "SELECT mostrar_logo, mostrar_nombre_comercial, mostrar_ruc, mostrar_numero_venta, mostrar_metodos_pago, "
      "separate_product_lines, impresion_directa, cambio_simple, show_note FROM pos_settings_snapshot WHERE id = 1",
      [&](const Stmt& s) -> Result<void> {
        // Position ties this list to the SELECT above: the first pointer takes column 0, the ninth
        // column 8. A name added or moved in one must be added or moved in the other, or values
        // land in the wrong switch without an error.
        std::int32_t* fields[] = {&read.mostrar_logo,         &read.mostrar_nombre_comercial,
                                  &read.mostrar_ruc,          &read.mostrar_numero_venta,
                                  &read.mostrar_metodos_pago, &read.separate_product_lines,
                                  &read.impresion_directa,    &read.cambio_simple,
                                  &read.show_note};
        int col = 0;
        // The first column that cannot be read leaves the lambda at once, and the group then
        // counts as not found.
        for (std::int32_t* f : fields) *f = TRY(read_int32(s, col++));
        return success();
      }));
  // Not an error: `out` keeps what the caller put there, in get_pos_local_settings the record's
  // defaults.
  if (!found) return success();
  out.mostrar_logo = read.mostrar_logo;
  out.mostrar_nombre_comercial = read.mostrar_nombre_comercial;
  out.mostrar_ruc = read.mostrar_ruc;
  out.mostrar_numero_venta = read.mostrar_numero_venta;
  out.mostrar_metodos_pago = read.mostrar_metodos_pago;
  out.separate_product_lines = read.separate_product_lines;
  out.impresion_directa = read.impresion_directa;
  out.cambio_simple = read.cambio_simple;
  out.show_note = read.show_note;
  return success();
}

// Reads the same row as read_ticket_switches, in a statement of its own. An unreadable switch in
// one group therefore leaves the values of the other in force.
Result<void> read_screen_switches(db::Conn& c, PosLocalSettings& out) {
  PosLocalSettings read;
  const bool found = TRY(read_settings_group(
      c,
      "SELECT show_customer, show_discount, show_address, show_email, show_phone, show_seller, show_savings, "
      "show_message, COALESCE(note_customer, '') FROM pos_settings_snapshot WHERE id = 1",
      [&](const Stmt& s) -> Result<void> {
        // Same pairing by position as in the ticket group. The eight pointers take columns 0 to 7
        // and leave column 8 to the note.
        std::int32_t* fields[] = {&read.show_customer, &read.show_discount, &read.show_address,
                                  &read.show_email,    &read.show_phone,    &read.show_seller,
                                  &read.show_savings,  &read.show_message};
        int col = 0;
        for (std::int32_t* f : fields) *f = TRY(read_int32(s, col++));
        // The index is fixed, so a switch added to the list above must push it on by one. A NULL
        // note arrives as empty text through the COALESCE and does not cost the group its values.
        read.note_customer = TRY(read_text(s, 8));
        return success();
      }));
  if (!found) return success();
  out.show_customer = read.show_customer;
  out.show_discount = read.show_discount;
  out.show_address = read.show_address;
  out.show_email = read.show_email;
  out.show_phone = read.show_phone;
  out.show_seller = read.show_seller;
  out.show_savings = read.show_savings;
  out.show_message = read.show_message;
  out.note_customer = std::move(read.note_customer);
  return success();
}

// Columns 0 to 8 are strict: one that cannot be read sends the whole group back to its defaults.
// Columns 9 to 13 are lenient: each has its own fallback and leaves the rest of the row in force.
// With an unreadable `expiry_notification_days`, for example, the group is still taken, with 30
// days.
Result<void> read_general_settings(db::Conn& c, PosLocalSettings& out) {
  PosLocalSettings read;
  const bool found = TRY(read_settings_group(
      c,
      "SELECT default_receipt_type, control_caja, print_format, show_all_products, decimal_number, "
      "price_configuration, inventory_methodology, lotes_enabled, auto_sale_price_margin_percent, "
      "nivel_control_caja, expiry_tracking_enabled, lot_tracking_enabled, expiry_notification_days, "
      "show_active_ingredient_health_record FROM settings_snapshot WHERE id = 1",
      [&](const Stmt& s) -> Result<void> {
        read.default_receipt_type = TRY(read_text(s, 0));
        read.control_caja = TRY(read_int32(s, 1));
        read.print_format = TRY(read_text(s, 2));
        read.show_all_products = TRY(read_int32(s, 3));
        read.decimal_number = TRY(read_int32(s, 4));
        // Read as an optional because NULL is a legal value here, meaning that no configuration
        // was chosen.
        read.price_configuration = TRY(read_opt_text(s, 5));
        read.inventory_methodology = TRY(read_opt_text(s, 6));
        read.lotes_enabled = TRY(read_int32(s, 7));
        read.auto_sale_price_margin_percent = TRY(read_opt_number(s, 8));
        // From here on an unreadable column takes the value given beside it. These values repeat
        // the initialisers of PosLocalSettings, so a default changed there must be changed here
        // too.
        read.nivel_control_caja = or_value(read_text(s, 9), "basico");
        read.expiry_tracking_enabled = or_value(read_int32(s, 10), 0);
        read.lot_tracking_enabled = or_value(read_int32(s, 11), 0);
        read.expiry_notification_days = or_value(read_int32(s, 12), 30);
        read.show_active_ingredient_health_record = or_value(read_int32(s, 13), 0);
        return success();
      }));
  // As in the other groups, nothing of the scratch record reaches `out` unless the strict columns
  // were all read.
  if (!found) return success();
  out.default_receipt_type = std::move(read.default_receipt_type);
  out.control_caja = read.control_caja;
  out.print_format = std::move(read.print_format);
  out.show_all_products = read.show_all_products;
  out.decimal_number = read.decimal_number;
  out.price_configuration = std::move(read.price_configuration);
  out.inventory_methodology = std::move(read.inventory_methodology);
  out.lotes_enabled = read.lotes_enabled;
  out.auto_sale_price_margin_percent = read.auto_sale_price_margin_percent;
  out.nivel_control_caja = std::move(read.nivel_control_caja);
  out.expiry_tracking_enabled = read.expiry_tracking_enabled;
  out.lot_tracking_enabled = read.lot_tracking_enabled;
  out.expiry_notification_days = read.expiry_notification_days;
  out.show_active_ingredient_health_record = read.show_active_ingredient_health_record;
  return success();
}

}  // namespace

// One read guard covers all the parts, from the three groups to the weight format and the payment
// code. An error from any statement run through TRY fails the call; missing rows do not, so a
// desktop with no settings yet still gets a full record.
Result<PosLocalSettings> get_pos_local_settings(const RequestCtx& ctx, db::Database& db) {
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  PosLocalSettings settings;  // the fallback of every group
  TRY(read_ticket_switches(c, settings));
  TRY(read_screen_switches(c, settings));
  TRY(read_general_settings(c, settings));
  // None of the three groups carries this switch. The save keeps it in app_meta under a key that
  // holds the company's id, so it belongs to one company and not to the snapshot row.
  settings.formato_peso = db::is_weight_format_enabled(ctx, c) ? 1 : 0;
  // Kept apart from the general settings since it has its own fallback: a code outside the known
  // list reads as "01" without costing the other settings their values.
  settings.default_invoice_payment_code = TRY(get_default_invoice_payment_code(c));
  return settings;
}

namespace {

// The ticket and screen switches.
Result<void> store_pos_switches(db::Conn& c, const PosLocalSettings& s, std::int64_t empresa_id,
                                const std::string& now) {
  // The table holds a single row, id 1, so the first save inserts it and later ones take the
  // conflict branch. The literal zeros for `sale_weight`, `show_command_normal` and
  // `show_command_movil` serve the insert alone. The update list leaves these columns out because
  // the page's record does not carry them, so their stored values survive a save.
  TRY(db::execute(
      c, "Error guardando configuracion POS",
      "INSERT INTO pos_settings_snapshot (id, empresa_id, sale_weight, cambio_simple, show_note, show_command_normal, "
      "impresion_directa, separate_product_lines, mostrar_logo, mostrar_nombre_comercial, mostrar_ruc, "
      "mostrar_numero_venta, mostrar_metodos_pago, show_command_movil, show_customer, show_discount, show_address, "
      "show_email, show_phone, show_seller, show_savings, show_message, note_customer, updated_at) "
      "VALUES (1, ?1, 0, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20) "
      "ON CONFLICT(id) DO UPDATE SET cambio_simple = excluded.cambio_simple, show_note = excluded.show_note, "
      "impresion_directa = excluded.impresion_directa, separate_product_lines = excluded.separate_product_lines, "
      "mostrar_logo = excluded.mostrar_logo, mostrar_nombre_comercial = excluded.mostrar_nombre_comercial, "
      "mostrar_ruc = excluded.mostrar_ruc, mostrar_numero_venta = excluded.mostrar_numero_venta, "
      "mostrar_metodos_pago = excluded.mostrar_metodos_pago, show_customer = excluded.show_customer, "
      "show_discount = excluded.show_discount, show_address = excluded.show_address, "
      "show_email = excluded.show_email, show_phone = excluded.show_phone, show_seller = excluded.show_seller, "
      "show_savings = excluded.show_savings, show_message = excluded.show_message, "
      "note_customer = excluded.note_customer, updated_at = excluded.updated_at",
      empresa_id, s.cambio_simple, s.show_note, s.impresion_directa, s.separate_product_lines, s.mostrar_logo,
      s.mostrar_nombre_comercial, s.mostrar_ruc, s.mostrar_numero_venta, s.mostrar_metodos_pago, s.show_customer,
      s.show_discount, s.show_address, s.show_email, s.show_phone, s.show_seller, s.show_savings, s.show_message,
      s.note_customer, now));
  return success();
}

// The general settings. The record's own lot switches are not stored: expiry
// tracking drives both columns and lot tracking is always off.
Result<void> store_general_settings(db::Conn& c, const PosLocalSettings& s, std::int64_t empresa_id,
                                    const std::string& now) {
  // Any non-zero number counts as on and is stored as 1.
  const int expiry = s.expiry_tracking_enabled != 0 ? 1 : 0;
  // An out-of-range number of days is moved to the nearest limit, not refused: 0 becomes 1, 400
  // becomes 365 and 30 stays.
  const int days = std::clamp(s.expiry_notification_days, 1, 365);
  // `?9` is bound once and used twice, for `lotes_enabled` and `expiry_tracking_enabled`, so the
  // two columns cannot differ after a save. Currency, discount method, copy count and prepaid
  // orders get literals on insert and are left alone on update. An upsert is needed here: INSERT
  // OR REPLACE would drop the old row, and with it the default client and the default sale tax
  // that pos_choices.cpp keeps in it.
  TRY(db::execute(
      c, "Error guardando configuracion general",
      "INSERT INTO settings_snapshot (id, empresa_id, currency, decimal_number, show_all_products, "
      "default_receipt_type, price_configuration, disc_methodology, inventory_methodology, control_caja, "
      "print_format, copy_numbers, mostrar_ordenes_prepago, lotes_enabled, auto_sale_price_margin_percent, "
      "nivel_control_caja, expiry_tracking_enabled, lot_tracking_enabled, expiry_notification_days, "
      "show_active_ingredient_health_record, updated_at) "
      "VALUES (1, ?1, 'USD', ?2, ?3, ?4, ?5, 'disc_subtotal', ?6, ?7, ?8, 1, 0, ?9, ?10, ?11, ?9, 0, ?12, ?13, ?14) "
      "ON CONFLICT(id) DO UPDATE SET decimal_number = excluded.decimal_number, "
      "show_all_products = excluded.show_all_products, default_receipt_type = excluded.default_receipt_type, "
      "price_configuration = excluded.price_configuration, inventory_methodology = excluded.inventory_methodology, "
      "control_caja = excluded.control_caja, print_format = excluded.print_format, "
      "lotes_enabled = excluded.lotes_enabled, "
      "auto_sale_price_margin_percent = excluded.auto_sale_price_margin_percent, "
      "nivel_control_caja = excluded.nivel_control_caja, expiry_tracking_enabled = excluded.expiry_tracking_enabled, "
      "lot_tracking_enabled = 0, expiry_notification_days = excluded.expiry_notification_days, "
      "show_active_ingredient_health_record = excluded.show_active_ingredient_health_record, "
      "updated_at = excluded.updated_at",
      empresa_id, s.decimal_number, s.show_all_products, s.default_receipt_type, s.price_configuration,
      s.inventory_methodology, s.control_caja, s.print_format, expiry, s.auto_sale_price_margin_percent,
      s.nivel_control_caja, days, s.show_active_ingredient_health_record != 0 ? 1 : 0, now));
  return success();
}

}  // namespace

// Checks that need no database come first, then the lock, the user's right and the company, and
// last the transaction. A refusal at any of these steps leaves the stored settings as they were.
Result<void> save_pos_local_settings(const RequestCtx& ctx, db::Database& db, PosLocalSettings s) {
  using text::bounded_view;
  // Bounds the free texts of the record before anything else uses them, including the payment code
  // that is echoed in the error below. An optional text goes through `bounded_view`.
  TRY(text::check_text_bounds({
      {"La nota para el cliente", s.note_customer, text::kNoteBound},
      {"El tipo de comprobante predeterminado", s.default_receipt_type, text::kLabelBound},
      {"El formato de impresión", s.print_format, text::kLabelBound},
      {"La configuración de precios", bounded_view(s.price_configuration), text::kLabelBound},
      {"La metodología de inventario", bounded_view(s.inventory_methodology), text::kLabelBound},
      {"El nivel de control de caja", s.nivel_control_caja, text::kLabelBound},
      {"La forma de pago predeterminada", s.default_invoice_payment_code, text::kLabelBound},
  }));
  // This trimmed copy is what gets checked and stored: " 20 " is accepted and saved as "20". The
  // field in `s` keeps its blanks, so the write below must use `code`.
  const std::string code(text::trim_unicode_space(s.default_invoice_payment_code));
  if (!is_sri_payment_code(code)) return Error{"Forma de pago SRI inválida: " + code};
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  // The right is checked under the same lock hold as the writes, and before the transaction opens.
  TRY(company::require_setting_system(ctx, c));
  // Taken once, so the rows that record a time in this save all carry the same one.
  const std::string now = time::now_rfc3339();
  // Logged before anything is written: the line shows what was asked for, not that the save went
  // through.
  log::info("app_lib::commands::bootstrap", "[save_pos_local_settings] show_all_products = {}", s.show_all_products);
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // An immediate transaction asks SQLite for the write lock at the start, so a competing writer is
  // met here and not halfway through. Each TRY below returns before the commit, and so ends the
  // save without it.
  auto tx = TRY(guard.begin_immediate());
  TRY(store_pos_switches(c, s, empresa_id, now));
  // Must run before the payment code is written: on a desktop with no settings yet, this call
  // creates the row with id 1.
  TRY(store_general_settings(c, s, empresa_id, now));

  // A plain UPDATE, which relies on the row stored just above; without that row it would match
  // nothing and the code would be lost.
  TRY(db::execute(c, "Error guardando forma de pago predeterminada",
                  "UPDATE settings_snapshot SET default_invoice_payment_code = ?1 WHERE id = 1", code));
  // The key is built per company: company 7 uses "formato_peso:7". Exactly 1 turns the format on,
  // and any other number is stored as "0", unlike expiry tracking, where every non-zero number
  // means on.
  TRY(db::execute(c, "Error guardando formato por peso",
                  "INSERT INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO UPDATE SET "
                  "value = excluded.value, updated_at = excluded.updated_at",
                  "formato_peso:" + std::to_string(TRY(read_current_empresa_id(ctx, c))), s.formato_peso == 1 ? "1" : "0",
                  now));
  // Without the mark the next cloud pull would put the cloud's values back
  // over these: the save stands or falls with it.
  TRY(db::execute(c, "Error marcando configuracion POS local",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) "
                  "VALUES ('pos_settings_local_dirty', '1', ?1)",
                  now));
  // Both snapshots, the payment code, the weight format and the local mark take effect together
  // here. A failed commit is the caller's error.
  return tx.commit("Error guardando la configuración del punto de venta");
}

}  // namespace mq::bootstrap
