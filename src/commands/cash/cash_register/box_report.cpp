// The figures of one box for the page: the box sums over its period, the
// expected cash, the declared closing amount with its difference, the counted
// denominations and the heading's names, those of whoever asks. Nothing is
// taken from a stored summary of the close.
#include "commands/cash/cash_register/box_report_reads.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::cash_register {

namespace {

// A count that cannot be read is left out.
Result<std::vector<cash_cycle::CashCount>> read_box_cash_counts(db::Conn& c,
                                                                std::string_view box_local_id) {
  auto counts = db::read_fitting_records<cash_cycle::CashCount>(
      c, "SELECT denomination, quantity FROM box_cash_counts WHERE box_local_id = ?1", {std::string(box_local_id)});
  // Only a failure of the query as a whole arrives here.
  if (!counts.ok()) return db::db_error("Error leyendo el conteo de la caja", counts.error());
  return std::move(counts).value();
}

}  // namespace

// Looks the box up by its id alone, so a deleted box is still reported; whether the caller may see
// it has to be asked before. A row that does not fit the record is answered like a missing one.
Result<ReportedBox> read_reported_box(db::Conn& c, std::string_view box_local_id) {
  // The alias gives user_id the name of the record's field, `owner`.
  auto st = c.prepare(
      "SELECT opening_amount, opened_at, closed_at, remote_id, user_id AS owner, closing_amount FROM boxes_local "
      "WHERE local_id = ?1");
  if (!st.ok()) return db::db_error("Error leyendo la caja", st.error());
  const auto columns = db::RecordColumns<ReportedBox>::of(*st);
  if (!columns.ok()) return db::db_error("Error leyendo la caja", columns.error());
  st->bind(1, box_local_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error("Error leyendo la caja", row.error());
  if (!*row) return Error{"Caja no encontrada", ErrorKind::NotFound};
  auto box = columns->read(*st);
  if (!box.ok()) return Error{"Caja no encontrada", ErrorKind::NotFound};
  return std::move(box).value();
}

// The caller passes `now` in, and it counts only while the box has no close. A box opened at 08:00
// and asked for at 15:30 covers 08:00 to 15:30; once closed at 18:00 it ends there, whenever it is
// asked for.
BoxPeriod reported_box_period(std::string_view box_local_id, const ReportedBox& box, const std::string& now) {
  return BoxPeriod{std::string(box_local_id), box.opened_at, box.closed_at.value_or(now), box.owner};
}

// Names the person asking, not the owner of the box. A desktop reads its session row and a
// terminal looks its user up in desktop_users. The result can be empty, and each caller picks its
// own fallback: "" in the report, "Usuario" in the document.
Result<std::optional<std::string>> report_user_name(const RequestCtx& ctx, db::Conn& c) {
  if (!ctx.is_lan()) {
    return db::query_value<std::string>(c, "Error leyendo el nombre del usuario",
                                        "SELECT user_name FROM auth_session WHERE id = 1");
  }
  return db::query_value<std::string>(c, "Error leyendo el nombre del usuario",
                                      "SELECT name FROM desktop_users WHERE remote_id = ?1",
                                      TRY(read_current_user_id(ctx, c)));
}

// A company id of 0 stands for having no session. Both the report and the document ask this before
// they read the box.
Result<void> require_report_session(const RequestCtx& ctx, db::Conn& c) {
  if (TRY(read_current_empresa_id(ctx, c)) == 0) return Error{"Sin sesion activa"};
  return success();
}

std::string report_display_name(const CompanyReportHeader& header) {
  // A commercial name of spaces alone counts as blank. A usable one is returned as stored,
  // untrimmed.
  return text::trim_unicode_space(header.commercial_name).empty() ? header.name : header.commercial_name;
}

Result<CompanyReportHeader> load_company_header_for_report(const RequestCtx& ctx, db::Conn& c) {
  const CompanyReportHeader fallback{"Empresa", "", "", "", "", ""};
  // Without a company row the heading keeps the fallbacks. A terminal's
  // heading is its session's company, with no session row of its own to
  // fall back on.
  constexpr std::string_view kContext = "Error leyendo la empresa";
  // NULLIF turns an empty text into NULL so that COALESCE goes on to the next choice: an empty
  // legal name with the commercial name "Sol" gives "Sol". In the desktop statement the LEFT JOIN
  // keeps the session row when its company is not stored, and the session's own name and tax id
  // then fill in.
  auto st = c.prepare(
      ctx.is_lan()
          ? "SELECT COALESCE(NULLIF(c.legal_name, ''), NULLIF(c.commercial_name, ''), 'Empresa') AS name, "
            "COALESCE(c.commercial_name, '') AS commercial_name, COALESCE(c.ruc, '') AS ruc, "
            "COALESCE(c.phone, '') AS phone, COALESCE(c.email, '') AS email, COALESCE(c.address, '') AS address "
            "FROM companies c WHERE c.remote_id = ?1"
          : "SELECT COALESCE(NULLIF(c.legal_name, ''), NULLIF(c.commercial_name, ''), NULLIF(a.company_name, ''), "
            "'Empresa') AS name, COALESCE(c.commercial_name, '') AS commercial_name, "
            "COALESCE(NULLIF(c.ruc, ''), NULLIF(a.company_ruc, ''), '') AS ruc, COALESCE(c.phone, '') AS phone, "
            "COALESCE(c.email, '') AS email, COALESCE(c.address, '') AS address "
            "FROM auth_session a LEFT JOIN companies c ON c.remote_id = a.empresa_id WHERE a.id = 1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  // Only the terminal's statement has a parameter; the desktop one finds the company through the
  // session row.
  if (ctx.is_lan()) st->bind(1, TRY(read_current_empresa_id(ctx, c)));
  auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return fallback;
  auto read = db::read_current_record<CompanyReportHeader, db::ColumnKinds::Converted>(*st);
  if (!read.ok()) return db::db_error(kContext, read.error());
  return read;
}

Result<std::optional<double>> sum_box_cash_counts(std::optional<double> closing_amount, db::Conn& c,
                                                  std::string_view box_local_id) {
  // A declared amount wins over the counts, and a declared 0 is still a declared amount.
  if (closing_amount) return closing_amount;
  // Summed in whole cents: subtotals of 20.00 and 5.50 give 2550, returned as 25.50. SUM over no
  // rows is NULL, so a box without counts has no closing amount rather than one of zero.
  const auto cents = TRY(db::query_value<std::int64_t>(
      c, "Error sumando el conteo de la caja",
      "SELECT SUM(money_cents(subtotal, 'box_cash_counts')) FROM box_cash_counts WHERE box_local_id = ?1",
      box_local_id));
  if (!cents) return std::optional<double>{};
  return std::optional<double>{money::from_cents(*cents)};
}

Result<BoxReport> get_box_report(const RequestCtx& ctx, db::Database& db, std::string box_local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // The session and the record view are both checked before anything of the box is read.
  TRY(require_report_session(ctx, c));
  TRY(require_box_in_view(ctx, c, box_local_id));
  const ReportedBox box = TRY(read_reported_box(c, box_local_id));
  // The moment is taken once, so all the figures of an open box end at the same instant.
  const BoxPeriod p = reported_box_period(box_local_id, box, time::now_rfc3339());

  BoxReport r;
  r.box_id = box_local_id;
  r.remote_id = box.remote_id;
  r.opening_amount = box.opening_amount;
  r.opened_at = box.opened_at;
  r.closed_at = box.closed_at;
  const BoxFigures f = TRY(read_box_figures(c, p, box.opening_amount));
  put_box_figures(f, r);
  r.expected_close = f.expected_close;
  r.closing_amount = TRY(sum_box_cash_counts(box.closing_amount, c, box_local_id));
  // Without a closing amount the difference stays unset, so a box not yet counted does not look
  // short by its whole expected cash.
  if (r.closing_amount) r.difference = TRY(box_close_difference(*r.closing_amount, f.expected_close));
  r.cash_counts = TRY(read_box_cash_counts(c, box_local_id));
  r.company_name = report_display_name(TRY(load_company_header_for_report(ctx, c)));
  r.user_name = TRY(report_user_name(ctx, c)).value_or("");
  return r;
}

}  // namespace mq::cash_register
