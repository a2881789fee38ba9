// The five texts of the support bundle, built under the database lock. They
// leave the desktop: every text that comes from the database or a log goes
// through the redaction first.
#include <fmt/format.h>

#include <string_view>

#include "commands/support/diagnostics/operations.hpp"
#include "commands/support/diagnostics/support_bundle.hpp"
#include "config/build_config.hpp"
#include "core/db/conn.hpp"
#include "core/json/record.hpp"
#include "core/json/json.hpp"
#include "core/redact/redact.hpp"
#include "support_data/sanitize.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/utf8.hpp"
#include "core/time/local_stamp.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/row_record.hpp"
#include "error_log/scoped_select.hpp"

namespace mq::diagnostics {
namespace {

// Field names follow the columns that summary_text selects, in the same order. Change the struct
// and that statement together.
struct RepeatedErrorRow {
  std::int64_t occurrences = 0;
  std::string level;
  std::string scope;
  std::string message;
  std::optional<std::string> occurred_local;
  std::string last_seen_at;
};
constexpr auto json_record(const RepeatedErrorRow*) { return json::record_of<RepeatedErrorRow>("RepeatedErrorRow"); }

// Paired in the same way with the statement in sync_failed_text; error_message is optional so that
// an event without one still reads.
struct FailedEventRow {
  std::string type;
  std::string status;
  std::string attempts;  // shown as stored
  std::optional<std::string> error_message;
  std::string created_at;
};
constexpr auto json_record(const FailedEventRow*) { return json::record_of<FailedEventRow>("FailedEventRow"); }

// A statement that does not prepare, a step that fails and a result without rows all give nullopt,
// so callers can settle on one fallback, 0 in this file.
std::optional<std::int64_t> bundle_int(db::Conn& c, const std::string& sql) {
  auto st = c.prepare(sql);
  if (!st.ok()) return std::nullopt;
  auto row = st.value().step();
  if (!row.ok() || !row.value()) return std::nullopt;
  return st.value().opt_int64(0);
}

std::string bundle_session_text(db::Conn& c, std::string_view sql) {
  auto st = c.prepare(sql);
  if (!st.ok()) return {};
  auto row = st.value().step();
  if (!row.ok() || !row.value()) return {};
  return st.value().opt_text(0).value_or("");
}

// Width counts bytes, not characters: "ok" at width 9 gains 7 spaces, while accented text gains
// fewer than it seems to need. Longer text is left whole, never cut.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Appends the condition the way the counts of the summary do.
std::string with_condition(std::string_view sql, std::string_view condition) {
  // The total's statement has no " WHERE " and gets one; the one ending in level='error' gets "
  // AND " instead. The search is for that exact upper-case text, and the condition goes at the
  // very end, so the statement must not carry ORDER BY, GROUP BY or LIMIT. A condition with OR at
  // its top level would need its own parentheses.
  std::string out(sql);
  out += sql.find(" WHERE ") == std::string_view::npos ? " WHERE " : " AND ";
  out += condition;
  return out;
}

std::string summary_text(db::Conn& c, time::TimePoint generated_at, const error_log::ErrorLogCounters& counters,
                         std::int64_t company_id, const std::string& company_ruc) {
  const std::string scope = error_log::company_scope_clause(c, "error_log_local", company_id);
  // The statements below name no company; count_error_occurrences adds the condition to each, so
  // these totals cover the same rows as the list further down, which uses scope directly.
  const auto count = [&](std::string_view sql) { return count_error_occurrences(c, company_id, sql); };
  std::string out;
  out += "REPORTE DE SOPORTE — Merquelia Desktop\n";
  out += "Generado: " + time::local_time_text(generated_at) + "\n";
  out += "Edición:  " + std::string(config::kEdition) + "\n";
  out += "Versión:  " + std::string(kRunningVersion) + "\n";
  out += "Equipo:   rol=" + meta_text(c, "device_role") + " device=" + meta_text(c, "device_id") + "\n";
  out += fmt::format("Empresa:  id={} ruc={}\n", company_id, redact::redact_text(company_ruc));
  out += "SO:       " + std::string(config::kCloudPlatformName) + "\n";
  out += "\n";
  out += fmt::format("Errores registrados: {} (errores {} / avisos {})\n",
                     count("SELECT COALESCE(SUM(occurrences),0) FROM error_log_local"),
                     count("SELECT COALESCE(SUM(occurrences),0) FROM error_log_local WHERE level='error'"),
                     count("SELECT COALESCE(SUM(occurrences),0) FROM error_log_local WHERE level='warn'"));
  // The warning appears only when a counter is not zero, that is, when the totals above are known
  // to miss some events.
  if (counters.write_failures != 0 || counters.dropped_events != 0) {
    out += fmt::format(
        "AVISO: {} errores no se pudieron registrar y {} se descartaron por saturación.\n", counters.write_failures,
        counters.dropped_events);
  }
  out += "\n";
  out += "LO QUE MÁS SE REPITE:\n";
  int shown = 0;
  if (auto st = c.prepare("SELECT occurrences, level, scope, message, occurred_local, last_seen_at FROM "
                          "error_log_local WHERE " +
                          scope + " ORDER BY occurrences DESC, id DESC LIMIT 5");
      st.ok()) {
    auto& s = st.value();
    // The columns are matched to the record once, before the first step; if that fails the loop
    // never starts.
    const auto columns = db::RecordColumns<RepeatedErrorRow, db::ColumnKinds::Converted>::of(s);
    while (columns.ok()) {
      auto row = s.step();
      if (!row.ok() || !row.value()) break;
      const auto e = columns->read(s);
      if (!e.ok()) break;
      ++shown;
      // Redaction comes before the cut to 160 characters. The other way round, a cut could split a
      // credential so that it is no longer recognised, or break a JSON message so that it no
      // longer parses as one.
      out += fmt::format("  [{} x{}] {} — {}\n", text::ascii_upper(e->level), e->occurrences,
                         bundle_safe_text(e->scope), text::first_chars(bundle_safe_text(e->message), 160));
      out += "      primera: " + e->occurred_local.value_or("") + "  última: " + e->last_seen_at + "\n";
    }
  }
  if (shown == 0) out += "  (sin errores registrados)\n";
  return out;
}

std::string errors_csv_text(db::Conn& c, std::int64_t company_id) {
  // The eleven names stand in the order of the columns selected below; the loop writes by
  // position, so a column added or moved in one must be in the other too.
  std::string out = "fecha_local,fecha_utc,nivel,origen,modulo,codigo,mensaje,veces,ultima_vez,version,contexto\n";
  auto st = c.prepare(
      "SELECT occurred_local, occurred_at, level, source, scope, code, message, occurrences, last_seen_at, "
      "app_version, context_json FROM error_log_local WHERE " +
      error_log::company_scope_clause(c, "error_log_local", company_id) + " ORDER BY id DESC");
  if (!st.ok()) return out;
  auto& s = st.value();
  while (true) {
    auto row = s.step();
    if (!row.ok() || !row.value()) break;
    // Column 7 is occurrences, the one value written as a bare number. A row that holds something
    // else there is skipped and the export goes on with the next.
    if (s.column_type(7) != db::ColType::Integer) continue;
    std::string line;
    for (int col = 0; col < 11; ++col) {
      if (col > 0) line += ',';
      // Redacted first, quoted second: quoting doubles the inner quotes, after which a JSON
      // context would no longer parse and would miss the redaction meant for JSON. NULL becomes an
      // empty quoted field.
      line += col == 7 ? std::to_string(s.int64(col)) : csv_quote(bundle_safe_text(s.opt_text(col).value_or("")));
    }
    out += line + "\n";
  }
  return out;
}

std::string print_events_text(db::Conn& c, std::int64_t company_id) {
  std::string out = "Últimos eventos de impresión en tiempo real\n\n";
  auto st = c.prepare(error_log::scoped_select_sql(c, "print_events_local",
                                        "received_at, status, origen, os_printer_name, items_count, error, detalle",
                                        "1=1", 200, company_id));
  if (!st.ok()) return out;
  auto& s = st.value();
  while (true) {
    auto row = s.step();
    if (!row.ok() || !row.value()) break;
    // Columns are read as text whatever they hold, so a numeric items_count prints as it is and a
    // NULL leaves its place empty. The indexes 0 to 6 follow the column list given above.
    const auto text = [&s](int col) { return s.opt_text(col).value_or(""); };
    // The whole line is redacted after it is put together, so no single column can be forgotten.
    // JSON inside detalle is then masked as plain text, because the line around it does not parse
    // as an object.
    out += bundle_safe_text(fmt::format("{}  {} origen={} impresora={} items={} error={} detalle={}", text(0),
                                           padded(text(1), 9), text(2), text(3), text(4), text(5), text(6)));
    out += "\n";
  }
  return out;
}

std::string sync_failed_text(db::Conn& c, std::int64_t company_id) {
  // Without a company in the session, the condition is one that holds for all rows, so the counts
  // and the list cover the whole table.
  const std::string scope = company_id > 0 ? error_log::company_scope_clause(c, "sync_events", company_id) : "1=1";
  // The first 10 characters of an RFC 3339 time are its date, the same year-month-day form that
  // SQLite's DATE() returns, so the two compare as text.
  const std::string today = time::to_rfc3339(time::now()).substr(0, 10);
  std::string out = "Edición offline_full: no hay sincronización con la nube. Este archivo no aplica.\n\n";
  // The first two counts overlap: a failed event with 2 attempts is in both Pendientes and
  // Fallidos, and one with 5 attempts only in Fallidos.
  out += fmt::format("Pendientes: {}   Fallidos: {}   Aplicados hoy: {}\n\n",
                     count_sync_events(c, scope, "status IN ('pending','failed') AND attempts < 5"),
                     count_sync_events(c, scope, "status = 'failed'"),
                     count_sync_events(c, scope, "status = 'applied' AND DATE(updated_at) = '" + today + "'"));
  // The open rows are few beside the finished ones: found by their status,
  // not by a walk back through the whole outbox.
  auto st = c.prepare("SELECT type, status, attempts, error_message, created_at FROM sync_events WHERE " + scope +
                      " AND unlikely(status IN ('pending','failed')) ORDER BY rowid DESC LIMIT 100");
  if (!st.ok()) return out;
  auto& s = st.value();
  const auto columns = db::RecordColumns<FailedEventRow, db::ColumnKinds::Converted>::of(s);
  while (columns.ok()) {
    auto row = s.step();
    if (!row.ok() || !row.value()) break;
    const auto e = columns->read(s);
    if (!e.ok()) break;
    out += bundle_safe_text(fmt::format("{}  {} intentos={} creado={} error={}", e->type, padded(e->status, 8),
                                           e->attempts, e->created_at, e->error_message.value_or("")));
    out += "\n";
  }
  return out;
}

std::string environment_text(db::Conn& c) {
  // A list of what may go out, not of what must stay in: a new app_meta key stays out of the
  // bundle until it is named here.
  static constexpr std::string_view kPublishableKeys[] = {
      "device_id",      "device_role",           "edition",           "cloud_base_url",
      "sync_mode",      "lan_enabled",           "lan_server_url",    "update_latest_version",
      "update_checked_at", "last_full_sync_at",  "schema_version"};
  std::string out = "Configuración del equipo (claves publicables)\n\n";
  for (const auto key : kPublishableKeys) {
    const std::string value = meta_text(c, key);
    // A key that is absent, NULL or unreadable comes back empty and gets no line, so the report
    // does not tell these cases apart.
    if (!value.empty()) out += std::string(key) + " = " + redact::redact_text(value) + "\n";
  }
  out += "\nImpresoras configuradas:\n";
  // The printers the station prints to: each logical printer's mapping to a
  // printer of the system, with its role and paper.
  auto st = c.prepare(
      "SELECT l.name, m.os_printer_name, m.tipo_impresora, m.paper_width_mm FROM printer_mappings_local m "
      "LEFT JOIN logical_printers_local l ON l.remote_id = m.logical_printer_id ORDER BY m.id");
  if (!st.ok()) return out + "  (no disponible)\n";
  auto& s = st.value();
  // Because of the LEFT JOIN, a mapping whose logical printer is gone still gets its line, with an
  // empty name before the arrow.
  while (true) {
    auto row = s.step();
    if (!row.ok() || !row.value()) break;
    const auto text = [&s](int col) { return s.opt_text(col).value_or(""); };
    out += redact::redact_text(fmt::format("  {} → {} (tipo={} ancho={})", text(0), text(1), text(2), text(3)));
    out += "\n";
  }
  return out;
}

}  // namespace

std::string bundle_safe_text(std::string_view text) {
  // Parsing alone is not enough: 42 or a quoted string is valid JSON too, but goes to redact_text
  // like ordinary text. Only something like {"a":1} or [1] takes the JSON path, and there the
  // original text is passed on, not the parsed value.
  if (const auto parsed = json::parse(text); parsed.ok() && (parsed->is_object() || parsed->is_array())) {
    return support_data::redacted_text(text);
  }
  return redact::redact_text(text);
}

// The text say "hi" becomes "say ""hi""", and empty text becomes a pair of quotes. Commas and line
// breaks need no change, since the outer quotes keep them within the field.
std::string csv_quote(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

std::string meta_text(db::Conn& c, std::string_view key) {
  auto st = c.prepare("SELECT value FROM app_meta WHERE key = ?1");
  if (!st.ok()) return {};
  st.value().bind(1, key);
  auto row = st.value().step();
  if (!row.ok() || !row.value()) return {};
  return st.value().opt_text(0).value_or("");
}

std::int64_t count_error_occurrences(db::Conn& c, std::int64_t company_id, std::string_view sql) {
  return bundle_int(c, with_condition(sql, error_log::company_scope_clause(c, "error_log_local", company_id))).value_or(0);
}

std::int64_t count_sync_events(db::Conn& c, std::string_view scope, std::string_view condition) {
  // The parentheses keep an OR inside the condition from escaping the scope. The scope itself goes
  // in bare, so it must not have an OR at its top level. Both are pasted in as SQL, not bound, and
  // must never carry text from outside the program.
  return bundle_int(c, fmt::format("SELECT COUNT(*) FROM sync_events WHERE {} AND ({})", scope, condition))
      .value_or(0);
}

SupportBundleTexts build_support_texts(db::Conn& c, time::TimePoint generated_at, const error_log::ErrorLogCounters& counters) {
  // The session is read first because its company id decides which rows four of the five texts may
  // show; the environment text takes no company. No session gives id 0 and an empty RUC, and the
  // texts are still built.
  const std::int64_t company_id =
      bundle_int(c, "SELECT empresa_id FROM auth_session WHERE id = 1").value_or(0);
  const std::string company_ruc = bundle_session_text(c, "SELECT company_ruc FROM auth_session WHERE id = 1");
  SupportBundleTexts texts;
  texts.summary = summary_text(c, generated_at, counters, company_id, company_ruc);
  texts.errors_csv = errors_csv_text(c, company_id);
  texts.print_events = print_events_text(c, company_id);
  texts.sync_failed = sync_failed_text(c, company_id);
  texts.environment = environment_text(c);
  return texts;
}

}  // namespace mq::diagnostics
