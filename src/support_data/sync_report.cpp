// The sync report's text, section by section. Labels, their padding and the
// fallbacks are what support staff read and compare between desktops: keep
// them as they are.
#include "support_data/sync_report.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <limits>
#include <string_view>
#include <vector>

#include "config/build_config.hpp"
#include "core/db/conn.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/text/ascii_case.hpp"
#include "core/time/local_stamp.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/cloud_defaults.hpp"
#include "db/queries/row_record.hpp"
#include "error_log/scoped_select.hpp"
#include "platform/secrets.hpp"
#include "support_data/sanitize.hpp"

namespace mq::support_data {
namespace {

// The trailing newline is part of the constant, so the line is appended whole;
// sync_report_for_support takes one character off before it compares, because its lines arrive
// without their newline.
constexpr std::string_view kEqualsLine = "=======================================================\n";
constexpr std::string_view kHyphensLine = "-------------------------------------------------------\n";

// The first column of the first row as text; nullopt for no row, NULL or a
// failed statement.
std::optional<std::string> report_text_value(db::Conn& c, std::string_view sql,
                                             std::optional<std::string_view> param = std::nullopt) {
  auto st = c.prepare(sql);
  if (!st.ok()) return std::nullopt;
  if (param) st.value().bind(1, *param);
  auto row = st.value().step();
  // A failed step and an absent row end the same way, so callers cannot tell a missing key from a
  // database error.
  if (!row.ok() || !row.value()) return std::nullopt;
  return st.value().opt_text(0);
}

// A key that exists with an empty value gives an empty string, not nullopt, so a caller's value_or
// fallback does not replace it.
std::optional<std::string> report_meta(db::Conn& c, std::string_view key) {
  return report_text_value(c, "SELECT value FROM app_meta WHERE key = ?1", key);
}

// Because a failed statement also gives 0, a zero in the report means either no rows or a count
// that could not run. `param`, when given, is bound to ?1.
std::int64_t report_count(db::Conn& c, const std::string& sql, std::optional<std::string_view> param = std::nullopt) {
  auto st = c.prepare(sql);
  if (!st.ok()) return 0;
  if (param) st.value().bind(1, *param);
  auto row = st.value().step();
  if (!row.ok() || !row.value()) return 0;
  return st.value().int64(0);
}

// Gives 0 when there is no session row or its company is NULL. build_sync_report then carries that
// 0 on as the company id, so the outbox and back-off lookups run for company 0.
std::int64_t session_company(db::Conn& c) {
  auto st = c.prepare("SELECT empresa_id FROM auth_session WHERE id = 1");
  if (!st.ok()) return 0;
  auto row = st.value().step();
  if (!row.ok() || !row.value()) return 0;
  return st.value().opt_int64(0).value_or(0);
}

// Enough of the token to tell two apart, never enough to use it.
std::string masked_token(const std::optional<std::string>& stored) {
  if (!stored) return "NO CONFIGURADO";
  const auto token = platform::unprotect_secret(*stored);
  // Ten characters are exactly the six and four that get printed, so a token that short would be
  // shown whole; it is reported as not configured instead, like one that cannot be unprotected. A
  // 40-character token prints its first six, its last four and "(40 chars)".
  if (!token || token->size() <= 10) return "NO CONFIGURADO";
  return fmt::format("{}...{} ({} chars)", token->substr(0, 6), token->substr(token->size() - 4), token->size());
}

// The block is all or nothing: without the session row none of these labels appear, while a row
// with NULL columns prints "N/A" for each of them. The numbers given to `shown` are positions in
// the SELECT, so both must change together.
void add_session_lines(db::Conn& c, std::string& out) {
  auto st = c.prepare(
      "SELECT company_ruc, company_name, user_name, user_email, timezone, logged_in_at, access_token "
      "FROM auth_session WHERE id = 1");
  if (!st.ok()) return;
  auto row = st.value().step();
  if (!row.ok() || !row.value()) return;
  auto& s = st.value();
  const auto shown = [&s](int col) { return s.opt_text(col).value_or("N/A"); };
  out += "RUC Empresa:         " + shown(0) + "\n";
  out += "Razón Social:        " + shown(1) + "\n";
  out += "Usuario Activo:      " + shown(2) + " (" + shown(3) + ")\n";
  out += "Zona Horaria:        " + shown(4) + "\n";
  out += "Sesión Iniciada:     " + shown(5) + "\n";
  // sync_report_for_support drops this line by its label at the start of the line. Renaming or
  // indenting the label here without changing it there would let the masked token into the support
  // copy.
  out += "Token Cloud:         " + masked_token(s.opt_text(6)) + "\n";
}

void add_pull_lines(db::Conn& c, std::string& out) {
  // Only the exact text "1" counts as yes; a missing key, a failed read or a value such as "true"
  // prints "NO".
  const auto yes_no = [&c](std::string_view key) { return report_meta(c, key) == "1" ? "SÍ" : "NO"; };
  const auto or_text = [&c](std::string_view key, std::string_view fallback) {
    return report_meta(c, key).value_or(std::string(fallback));
  };
  // The std::string is needed because `yes_no` returns a plain character pointer, and two of those
  // cannot be joined with +.
  out += std::string("  - Pull inicial completado:     ") + yes_no("initial_pull_done") + "\n";
  out += std::string("  - Productos iniciales cargados: ") + yes_no("initial_products_done") + "\n";
  out += "  - Estrategia de sincronización: " + or_text("desktop_sync_strategy", "legacy_full_v1") + "\n";
  out += "  - Última descarga finalizada:  " + or_text("last_pull_finished_at", "Nunca") + "\n";
  out += "  - Productos en última bajada:  " + or_text("last_pull_products", "0") + "\n";
  // Unlike the `or_text` lines, an empty stored warning is treated as no warning, so the label is
  // not left without a value.
  auto warning = report_meta(c, "last_pull_warning");
  if (!warning || warning->empty()) warning = "Ninguna";
  out += "  - Advertencia última bajada:   " + *warning + "\n";
  out += "  - Cursor general (since):      " + or_text("last_pull_cursor", "Sin cursor general") + "\n";
  out += "  - Último Product ID (keyset):  " + or_text("last_product_sync_id", "0") + "\n";
  out += "  - Delta productos pendiente:   " + or_text("pending_product_pull_v2", "Al día (sin delta pendiente)") + "\n";
}

// Reads one integer of the back-off record, with 0 for a missing member, a value of another type
// or a record that is not an object. A 0 for "until" lies in the past, so such a record reads as
// an expired wait rather than a block.
std::int64_t backoff_integer(const json::Json& record, const char* key) {
  if (!record.is_object()) return 0;
  const auto it = record.find(key);
  if (it == record.end()) return 0;
  // Unsigned values are taken first because they also count as integers, and converting a large
  // one directly would change its sign: 18446744073709551615 would become -1. Above the signed
  // maximum the result is 0.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(v);
  }
  return it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Three cases are told apart: no record means no wait, text that is not JSON is reported with the
// parser's message, and the rest is decided by comparing "until" with the clock. Valid JSON that
// is not an object falls in the last case with both numbers 0.
void add_backoff_lines(db::Conn& c, std::int64_t company_id, std::string& out) {
  const std::string_view head = "  - ESTADO DE ESPERA/REINTENTO:  ";
  // The key is per company: company 7 is looked up as "product_window_attempt:7".
  const auto stored = report_text_value(c, "SELECT value FROM app_meta WHERE key=?1",
                                        "product_window_attempt:" + std::to_string(company_id));
  if (!stored) {
    out += std::string(head) + "Normal (Sin bloqueos de espera activos)\n";
    return;
  }
  auto record = json::parse(*stored);
  if (!record.ok()) {
    out += std::string(head) + "Registro corrupto: " + record.error().message + "\n";
    return;
  }
  const json::Json& r = record.value();
  const std::int64_t attempts = backoff_integer(r, "attempts");
  const std::int64_t until = backoff_integer(r, "until");
  // Whole seconds, because "until" is compared with this number directly; another unit would make
  // the remaining wait meaningless.
  const std::int64_t now_unix =
      std::chrono::duration_cast<std::chrono::seconds>(time::now().time_since_epoch()).count();
  // An `until` far in the past cannot overflow the difference into a wait.
  const std::int64_t remaining = until > now_unix ? until - now_unix : 0;
  if (remaining > 0) {
    std::string owner = "ninguno (espera pasiva)";
    // This point is reached only with a positive "until", which backoff_integer gives only for an
    // object, so the lookup by name is made on an object.
    if (const auto it = r.find("owner"); it != r.end() && it->is_string()) owner = it->get<std::string>();
    out += std::string(head) + "⚠️ BLOQUEADO POR BACKOFF\n";
    out += fmt::format("    * Intentos fallidos previos: {}\n", attempts);
    // With 90 seconds left this prints "90 segundos (~1.5 minutos)".
    out += fmt::format("    * Tiempo restante de espera: {} segundos (~{:.1f} minutos)\n", remaining,
                       static_cast<double>(remaining) / 60.0);
    out += "    * Propietario del intento:   " + owner + "\n";
  } else {
    out += fmt::format("{}Espera vencida / Listo para reintento (Intentos: {})\n", head, attempts);
  }
}

// The statement narrowed to the named company where its table has one.
std::string scoped_count_sql(db::Conn& c, std::string_view sql, std::string_view table, SyncReportCompany company) {
  // The company condition is added at the end of the text, so a statement passed here must not end
  // in ORDER BY, GROUP BY or LIMIT, and an OR in its own condition needs parentheses or the added
  // AND would bind to one side only.
  std::string out(sql);
  if (!company.named) return out;
  // The search is for the upper-case word with a space on both sides. "SELECT COUNT(*) FROM
  // units_local" gets " WHERE ", while the products statements, which already have one, get " AND
  // ".
  out += sql.find(" WHERE ") == std::string_view::npos ? " WHERE " : " AND ";
  out += error_log::company_scope_clause(c, table, *company.named);
  return out;
}

void add_local_counts(db::Conn& c, SyncReportCompany company, const std::string& today, std::string& out) {
  struct LocalCount {
    std::string_view label;
    std::string_view table;
    std::string_view sql;
  };
  // The array's order is the order of the printed lines. `table` must name the same table as
  // `sql`, since the company condition is built from it. The units statement has no deleted_at
  // condition and counts every row in scope.
  static constexpr std::array<LocalCount, 6> kCounts = {{
      {"  - Productos activos:   ", "products_local", "SELECT COUNT(*) FROM products_local WHERE deleted_at IS NULL"},
      {"  - Productos eliminados: ", "products_local",
       "SELECT COUNT(*) FROM products_local WHERE deleted_at IS NOT NULL"},
      {"  - Clientes locales:    ", "clients_local", "SELECT COUNT(*) FROM clients_local WHERE deleted_at IS NULL"},
      {"  - Categorías:          ", "categories", "SELECT COUNT(*) FROM categories WHERE deleted_at IS NULL"},
      {"  - Marcas:              ", "brands", "SELECT COUNT(*) FROM brands WHERE deleted_at IS NULL"},
      {"  - Unidades de medida:  ", "units_local", "SELECT COUNT(*) FROM units_local"},
  }};
  for (const auto& count : kCounts) {
    out += fmt::format("{}{}\n", count.label, report_count(c, scoped_count_sql(c, count.sql, count.table, company)));
  }
  const std::int64_t sales = report_count(c, scoped_count_sql(c, "SELECT COUNT(*) FROM sales", "sales", company));
  // DATE() reduces created_at to YYYY-MM-DD, the same shape as `today`, so the two compare as
  // text.
  const std::int64_t sales_today = report_count(
      c, scoped_count_sql(c, "SELECT COUNT(*) FROM sales WHERE DATE(created_at) = ?1", "sales", company), today);
  out += fmt::format("  - Ventas registradas:  {} (Hoy: {})\n", sales, sales_today);
  out += fmt::format(
      "  - Gastos registrados:  {}\n",
      report_count(c, scoped_count_sql(c, "SELECT COUNT(*) FROM expenses_local WHERE deleted_at IS NULL",
                                       "expenses_local", company)));
}

// These counts are for one company even when add_local_counts covers all of them. `company` is put
// into the SQL as text, so it must be the decimal form of an id, as build_sync_report passes it.
void add_outbox_counts(db::Conn& c, const std::string& company, const std::string& today, std::string& out) {
  // `condition` follows an AND, so one with OR at its top level must bring its own parentheses to
  // stay within the company.
  const auto count = [&](std::string_view condition, std::optional<std::string_view> param) {
    return report_count(c, fmt::format("SELECT COUNT(*) FROM sync_events WHERE empresa_id = {} AND {}", company,
                                       condition),
                        param);
  };
  out += fmt::format("  - Eventos pendientes:   {}\n", count("status = 'pending'", std::nullopt));
  // A failed status counts at once, another open status only from five attempts, and the finished
  // ones never. A 'pending' event with 5 attempts is therefore in this figure and in the pending
  // one, while a 'synced' event with 7 is not.
  out += fmt::format("  - Eventos con error:    {}\n",
                     count("status NOT IN ('applied','synced','done','dismissed','skipped') AND "
                           "(status IN ('failed','failed_permanent') OR attempts >= 5)",
                           std::nullopt));
  out += fmt::format("  - Subidos exitosos hoy: {}\n", count("status = 'applied' AND DATE(updated_at) = ?1", today));
}

// An event without its ids, state, times or attempts is not shown.
struct OutboxDetailRow {
  // All fields are optional so that the loop in add_outbox_detail decides what may be absent:
  // error_message, next_retry_at and device_id get a fallback text there, and the others make the
  // event be skipped.
  std::optional<std::string> event_id;
  std::optional<std::string> type;
  std::optional<std::string> status;
  std::optional<std::int64_t> attempts;
  std::optional<std::string> error_message;
  std::optional<std::string> local_entity_id;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> next_retry_at;
  std::optional<std::string> device_id;
};
constexpr auto json_record(const OutboxDetailRow*) { return json::record_of<OutboxDetailRow>("OutboxDetailRow"); }

// An entry without its level, scope or message is not shown.
struct ErrorLogRow {
  std::optional<std::string> occurred_local;
  std::optional<std::string> level;
  std::optional<std::string> scope;
  std::optional<std::string> message;
  std::optional<std::string> context_json;
};
constexpr auto json_record(const ErrorLogRow*) { return json::record_of<ErrorLogRow>("ErrorLogRow"); }

void add_outbox_detail(db::Conn& c, const std::string& company, std::string& out) {
  // The choice is wider than the error count above: one attempt is enough, whatever the status, so
  // an 'applied' event that needed a retry is listed too. The limit applies before rows are
  // skipped, so fewer than 100 may be printed.
  auto st = c.prepare(fmt::format(
      "SELECT event_id, type, status, attempts, error_message, local_entity_id, created_at, updated_at, "
      "next_retry_at, device_id FROM sync_events WHERE empresa_id = {} AND (status IN "
      "('pending','failed','failed_permanent') OR attempts > 0) ORDER BY rowid DESC LIMIT 100",
      company));
  if (!st.ok()) return;
  auto& s = st.value();
  const auto columns = db::RecordColumns<OutboxDetailRow, db::ColumnKinds::Converted>::of(s);
  if (!columns.ok()) return;
  int shown = 0;
  while (true) {
    auto row = s.step();
    // The end of the rows and a failed step both stop the loop, and what was already printed
    // stays.
    if (!row.ok() || !row.value()) break;
    const auto e = columns->read(s);
    // Skipping instead of stopping keeps one unreadable event from hiding the older ones after it.
    if (!e.ok()) continue;
    if (!e->event_id || !e->type || !e->status || !e->local_entity_id || !e->created_at || !e->updated_at ||
        !e->attempts) {
      continue;
    }
    // The number grows only for printed events, so skipped rows leave no gap.
    out += fmt::format("[#{}] Evento: {} | Tipo: {}\n", ++shown, *e->event_id, *e->type);
    out += "     Entidad Local: " + *e->local_entity_id + "\n";
    out += fmt::format("     Estado:        {} (Intentos: {})\n", *e->status, *e->attempts);
    out += "     Creado:        " + *e->created_at + " | Última actualización: " + *e->updated_at + "\n";
    out += "     Próximo intento/reserva UTC: " + e->next_retry_at.value_or("Sin espera programada") + "\n";
    out += "     Dispositivo original: " + e->device_id.value_or("Sin identidad") + "\n";
    // The message is masked here already, so the plain report carries it redacted as well.
    out += "     MOTIVO ERROR:  " + (e->error_message ? redacted_text(*e->error_message) : "Sin mensaje de error") + "\n";
    out += "\n";
  }
  if (shown == 0) out += "  (No hay eventos pendientes ni fallidos)\n";
}

void add_error_log(db::Conn& c, std::int64_t company_id, std::string& out) {
  auto st = c.prepare("SELECT occurred_local, level, scope, message, context_json FROM error_log_local WHERE " +
                      error_log::company_scope_clause(c, "error_log_local", company_id) +
                      " ORDER BY id DESC LIMIT 25");
  if (!st.ok()) return;
  auto& s = st.value();
  const auto columns = db::RecordColumns<ErrorLogRow, db::ColumnKinds::Converted>::of(s);
  if (!columns.ok()) return;
  int shown = 0;
  while (true) {
    auto row = s.step();
    if (!row.ok() || !row.value()) break;
    const auto e = columns->read(s);
    // The local time and the context may be missing; the time then prints as empty brackets and
    // the context line is left out.
    if (!e.ok() || !e->level || !e->scope || !e->message) continue;
    out += fmt::format("[#{}] [{}] {} - Módulo: {}\n", ++shown, e->occurred_local.value_or(""),
                       text::ascii_upper(*e->level), *e->scope);
    // Both are texts the log took from elsewhere: masked before printing.
    out += "     Mensaje:  " + redacted_text(*e->message) + "\n";
    // An empty object means no context. The comparison is on the exact text "{}".
    if (const auto& context = e->context_json; context && *context != "{}") {
      out += "     Contexto: " + redacted_text(*context) + "\n";
    }
    out += "\n";
  }
  if (shown == 0) out += "  (No hay errores registrados en error_log_local)\n";
}

void add_section(std::string& out, std::string_view heading) {
  out += kHyphensLine;
  out += "\n";
  out += heading;
  out += "\n";
}

}  // namespace

std::string build_sync_report(db::Conn& c, time::TimePoint generated_at, SyncReportCompany company) {
  // From here the resolved id serves the back-off, outbox and error sections, while `company`
  // itself goes to add_local_counts, which must still know whether a company was named.
  const std::int64_t company_id = company.named ? *company.named : session_company(c);
  const std::string company_text = std::to_string(company_id);
  // The first ten characters are the date: "2024-05-09T14:03:00Z" gives "2024-05-09". It is taken
  // once so that today's sales and today's uploads use the same day even if midnight passes in
  // between.
  const std::string today = time::to_rfc3339(time::now()).substr(0, 10);
  std::string out;
  out += kEqualsLine;
  out += "       REPORTE DE ESTADO DE SINCRONIZACIÓN NUBO        \n";
  out += kEqualsLine;
  out += "Fecha de generación: " + time::local_time_text(generated_at) + "\n";
  out += "Empresa ID:          " + company_text + "\n";
  out += "Device ID:           " + report_meta(c, "device_id").value_or("") + "\n";
  out += "URL Nube:            " + report_meta(c, "cloud_base_url").value_or(db::default_cloud_base_url()) + "\n";
  out += "Versión App:         " + std::string(kRunningVersion) + "\n";
  out += "Edición:             " + std::string(config::kEdition) + "\n";
  add_session_lines(c, out);
  // A warehouse qualifies as the default one or as the only one in the table. In SQL, joining with
  // a NULL gives NULL, so a warehouse without a remote_id also prints "No asignada".
  out += "Bodega Principal:    " +
         report_text_value(c,
                           "SELECT remote_id || ' - ' || name FROM warehouses WHERE is_default = 1 OR "
                           "(SELECT COUNT(*) FROM warehouses) = 1 LIMIT 1")
             .value_or("No asignada") +
         "\n";
  add_section(out, "ESTADO DE DESCARGA (INBOX / PULL):");
  add_pull_lines(c, out);
  add_backoff_lines(c, company_id, out);
  add_section(out, "ESTADÍSTICAS EN BASE DE DATOS LOCAL:");
  add_local_counts(c, company, today, out);
  add_section(out, "RESUMEN DE COLA OUTBOX (SUBIDA):");
  add_outbox_counts(c, company_text, today, out);
  add_section(out, "DETALLE DE EVENTOS CON ERROR O PENDIENTES (Últimos 100):");
  add_outbox_detail(c, company_text, out);
  add_section(out, "ÚLTIMOS ERRORES REGISTRADOS EN EL SISTEMA (Últimos 25):");
  add_error_log(c, company_id, out);
  out += kEqualsLine;
  return out;
}

std::string sync_report_for_support(db::Conn& c, time::TimePoint generated_at, std::int64_t company_id) {
  // The report must stay in this local variable, because each `line` below is a view into its
  // text.
  const std::string report = build_sync_report(c, generated_at, SyncReportCompany{company_id});
  std::string out;
  std::size_t start = 0;
  while (start < report.size()) {
    auto end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    std::string_view line(report.data() + start, end - start);
    // Stored texts may bring their own "\r\n" breaks; without this the "\r" would remain at the
    // end of the line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // When the last line has no newline, `end` is the size and `start` passes it, which ends the
    // loop.
    start = end + 1;
    if (line.starts_with("Token Cloud:")) continue;
    // A separator carries nothing to mask, and the masking would take its
    // run of "=" for an encoded secret.
    out += line == kEqualsLine.substr(0, kEqualsLine.size() - 1) ? std::string(line) : redacted_text(line);
    out += '\n';
  }
  return out;
}

}  // namespace mq::support_data
