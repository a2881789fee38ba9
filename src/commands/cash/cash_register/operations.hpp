// The cash-box unit's own operations (not for other units): opening, the
// acting user and the open box, cash put in and taken out, the box sums and
// the live summary, the close, the box list, reopening and deleting, and the
// box reports. The box sums are defined here once and serve the movements,
// the summary, the close and the box reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/cash/cash_register/records.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db
namespace mq::a4 { class A4Engine; }
namespace mq { class App; }
namespace date { class time_zone; }

namespace mq::cash_register {

// ---- the acting user and the open box (the caller holds the lock) ----

// The acting user of the cash commands: the LAN session's user inside a LAN
// request (a request without a session has none), else the signed-in user.
// Fails with "Sin sesion activa" (kind NotFound), or the database's error.
Result<std::int64_t> current_box_user_id(const RequestCtx& ctx, db::Conn& c);

// The acting user a LAN caller gives, else current_box_user_id.
Result<std::int64_t> acting_box_user_id(const RequestCtx& ctx, db::Conn& c, std::optional<std::int64_t> given);

// Whether cash control is on: `control_caja` of the settings row is not 0.
// No settings row, or a NULL value, is off.
Result<bool> cash_control_enabled(db::Conn& c);

struct OpenBox {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  double opening_amount = 0;
  std::string opened_at;
};
constexpr auto json_record(const OpenBox*) { return json::record_of<OpenBox>("OpenBox"); }

// The user's open box: `status` 0, not deleted, in any company, the newest
// `opened_at` first. None when the user has no open box.
Result<std::optional<OpenBox>> find_open_box(db::Conn& c, std::int64_t user_id);

// The device id written into the outbox events of boxes and movements: the
// stored one; without one, the identity settled at start-up (a random UUID
// when none was), not stored.
Result<std::string> box_event_device_id(db::Conn& c);

// ---- the box sums ----

// Every sum is a sum of cents by the money rule (core/money): each row's
// amount rounded to cents, then added; the amounts answered are those cents.

// One box's period: its local id, its `opened_at`, its `closed_at` (the
// current time for an open box) and its owner. Times compare as text.
struct BoxPeriod {
  std::string box;
  std::string opened;
  std::string end;
  std::int64_t owner = 0;
};

// The two row filters, with ?1 box, ?2 opened, ?3 end and ?4 owner.
// The sales of the box: its owner's live sales dated inside its own periods
// (the period less the spells it stood closed before a reopening) that are
// sales at all (kCountedAsSale).
inline constexpr std::string_view kBoxSalesFilter =
    "(s.deleted_at IS NULL AND s.date >= ?2 AND s.date <= ?3 AND s.user_id = ?4 "
    "AND NOT EXISTS (SELECT 1 FROM box_reopenings g WHERE g.box_local_id = ?1 "
    "AND s.date > g.closed_at AND s.date < g.reopened_at))";
// A `sales` row s that is a sale of a box: not a debt entered from older
// books (the pending accounts' origin), whatever its date, nor a restaurant
// order still open at its table, which becomes a sale once paid.
inline constexpr std::string_view kCountedAsSale =
    "(s.statut NOT IN ('Ordenado', 'pendiente') AND COALESCE(s.origin, '') <> 'pending_account')";
// The live payments of the box (over `payment_sales` ps joined to its sale
// s): stamped with this box; or unstamped, made inside the period by the
// owner, or by user 0 on a sale of the owner. Written as three alternatives
// so that each one is a range of the (box_id, user_id, created_at) index.
inline constexpr std::string_view kBoxPaymentFilter =
    "(ps.deleted_at IS NULL AND (ps.box_id = ?1 "
    "OR (ps.box_id IS NULL AND ps.user_id = ?4 AND ps.created_at >= ?2 AND ps.created_at <= ?3) "
    "OR (ps.box_id IS NULL AND ps.user_id = 0 AND ps.created_at >= ?2 AND ps.created_at <= ?3 "
    "AND s.user_id = ?4)))";

// The cash a box paid out on returns, in cents: the live cash refund
// payments `rp` of live returns, stamped with the box ({0}) or, unstamped,
// made inside its period ({1}). A refund by another method, or a return that
// refunded nothing, takes no cash out of the drawer.
inline constexpr std::string_view kBoxCashRefundsSql =
    "SELECT COALESCE(SUM(money_cents(rp.montant, 'payment_sale_returns_local')), 0) FROM payment_sale_returns_local rp "
    "JOIN sale_returns_local sr ON sr.local_id = rp.sale_return_local_id "
    "JOIN payment_methods_local rpm ON rpm.remote_id = rp.payment_method_id "
    "WHERE rp.deleted_at IS NULL AND sr.deleted_at IS NULL AND payment_kind(rpm.tipo_pago) = 'cash' "
    "AND (rp.box_id = {0} OR (rp.box_id IS NULL AND {1}))";

// Payment kinds, by the method's `tipo_pago` (payment_methods::payment_kind);
// a payment whose method row is missing is of no kind.
using PaymentKinds = payment_methods::PaymentKind;

// Each sum answers the database's error with its Spanish context; none writes.
Result<std::int32_t> count_box_sales(db::Conn& c, const BoxPeriod& p);
Result<double> sum_box_sales_total(db::Conn& c, const BoxPeriod& p);
// Payments of the box of those kinds, on sales of any date.
Result<double> sum_box_payments_of_kinds(db::Conn& c, const BoxPeriod& p, PaymentKinds kinds);
// The part of the cash payments collected on sales dated before the opening,
// or on orders not yet paid in this box's period (already inside the cash
// payments).
Result<double> sum_box_cash_from_earlier_sales(db::Conn& c, const BoxPeriod& p);
// What the box's sales left uncollected in this box, never below 0 a sale.
Result<double> sum_box_credit_sales(db::Conn& c, const BoxPeriod& p);
// Live cash expenses of the box: the method's kind decides, or the expense's
// own method text when the method row is missing. Any user.
Result<double> sum_box_expenses(db::Conn& c, const BoxPeriod& p);
// Cash purchase payments of the box, any user.
Result<double> sum_box_purchase_payments(db::Conn& c, const BoxPeriod& p);
// The cash refund payments of the box (kBoxCashRefundsSql), any user.
Result<double> sum_box_returns(db::Conn& c, const BoxPeriod& p);
// Store-credit deposits taken in cash in the box, any user.
Result<double> sum_box_advances(db::Conn& c, const BoxPeriod& p);

// Stored in box_cash_movements and in outbox payloads: never rename.
inline constexpr std::string_view kMovementIn = "ingreso";
inline constexpr std::string_view kMovementOut = "retiro";
Result<double> sum_box_movements(db::Conn& c, std::string_view box, std::string_view movement_type);

// The terms of the cash a box should hold.
struct BoxCashTerms {
  double cash_payments = 0;
  double ingresos = 0;
  double retiros = 0;
  double advance_deposits = 0;
  double expenses = 0;
  double purchase_payments = 0;
  double returns = 0;
};
Result<BoxCashTerms> read_box_cash_terms(db::Conn& c, const BoxPeriod& p);
// opening + cash payments + ingresos - retiros + deposits - expenses
// - purchase payments - returns, in cents. An opening amount or a sum beyond
// the cents range: "El efectivo esperado de la caja no es un importe válido."
Result<double> expected_box_cash(double opening_amount, const BoxCashTerms& terms);
// Every figure of one box over its period, read in one place: the box list,
// the box report, the live summary and the A4 document all show these, so no
// two of them can differ. A stored amount that is no number refuses them,
// naming its table.
struct BoxFigures {
  std::int32_t sales_count = 0;
  double total_sales = 0;
  double transfer_sales = 0;
  double card_sales = 0;
  double prior_sales_cash_collections = 0;
  double credit_sales = 0;
  BoxCashTerms terms;
  double expected_close = 0;
};
Result<BoxFigures> read_box_figures(db::Conn& c, const BoxPeriod& p, double opening_amount);
// The figures under the names the box report and the live summary share.
template <class Record>
void put_box_figures(const BoxFigures& f, Record& r) {
  r.sales_count = f.sales_count;
  r.total_sales = f.total_sales;
  r.cash_sales = f.terms.cash_payments;
  r.transfer_sales = f.transfer_sales;
  r.card_sales = f.card_sales;
  r.prior_sales_cash_collections = f.prior_sales_cash_collections;
  r.credit_sales = f.credit_sales;
  r.total_ingresos = f.terms.ingresos;
  r.total_retiros = f.terms.retiros;
  r.cash_expenses = f.terms.expenses;
  r.cash_purchase_payments = f.terms.purchase_payments;
  r.cash_refunds = f.terms.returns;
  r.cash_advance_deposits = f.terms.advance_deposits;
}

// ---- commands and their bodies ----
// A body takes the acting user a LAN caller gives (none: current_box_user_id).

Result<CashRegisterState> cash_register_open(const RequestCtx& ctx, db::Database& db, OpenBoxRequest request);
// The box and its `box.opened` event, in a savepoint of its own.
Result<CashRegisterState> cash_register_open_for(const RequestCtx& ctx, db::Guard& g, const OpenBoxRequest& request,
                                                 std::optional<std::int64_t> acting_user);

Result<CashRegisterState> cash_register_status(const RequestCtx& ctx, db::Database& db);
Result<CashRegisterState> cash_register_status_for(const RequestCtx& ctx, db::Conn& c,
                                                   std::optional<std::int64_t> acting_user);

Result<CashMovementInfo> create_cash_movement(const RequestCtx& ctx, db::Database& db,
                                              CreateCashMovementRequest request);
// The movement and its `movement.created` event, in a savepoint of its own.
Result<CashMovementInfo> create_cash_movement_for(const RequestCtx& ctx, db::Guard& g,
                                                  const CreateCashMovementRequest& request,
                                                  std::optional<std::int64_t> acting_user);
// The movements of the acting user's open box, newest first.
Result<std::vector<CashMovementInfo>> get_cash_movements(const RequestCtx& ctx, db::Database& db);
Result<CashMovementTotals> cash_movement_totals(const RequestCtx& ctx, db::Database& db);

Result<CashRegisterSummary> cash_register_summary(const RequestCtx& ctx, db::Database& db);

// Closing the acting user's newest open box of the company with the counted
// cash: the checks, then the box, its counts and its `box.closed` event in a
// savepoint of its own. The page's command also starts the close e-mail; the
// body does not.
Result<CashRegisterState> cash_register_close(const RequestCtx& ctx, db::Database& db, money::Money counted_cash,
                                              std::vector<cash_cycle::CashCount> cash_counts,
                                              std::optional<std::string> expected_box_local_id);
Result<CashRegisterState> cash_register_close_for(const RequestCtx& ctx, db::Guard& g, money::Money counted_cash,
                                                  const std::vector<cash_cycle::CashCount>& cash_counts,
                                                  const std::optional<std::string>& expected_box_local_id,
                                                  std::optional<std::int64_t> acting_user);

// What the page's close starts for the closed box once the lock is released:
// the close e-mail. It must not wait for the mail (it starts its own task) and
// its outcome never reaches the close. Unset, nothing starts. Set from the
// program's entry before commands run; an empty hook unsets it.
using BoxCloseMailHook = std::function<void(db::Database& db, const std::string& box_local_id)>;
void set_box_close_mail_hook(BoxCloseMailHook hook);

// One page of boxes, each with its figures. Only the acting user's boxes
// without `record_view`.
Result<BoxesPage> list_boxes(const RequestCtx& ctx, db::Database& db, std::optional<std::int32_t> page,
                             std::optional<std::int32_t> per_page, std::optional<std::string> sort_by,
                             std::optional<std::string> sort_order, std::optional<std::string> search,
                             std::optional<std::string> date_from, std::optional<std::string> date_to);

// Opens a closed box of the acting user again, adding to its opening amount.
// The box keeps its first `opened_at`, so its period (and every figure) goes
// on from its first opening. An addition or a new amount that is not finite
// is refused.
Result<CashRegisterState> reopen_box(const RequestCtx& ctx, db::Database& db, ReopenBoxRequest request);
// The check that the user has no open box and the update, in a savepoint of
// their own (an IMMEDIATE transaction outside the caller's).
// The reopening's refusals before it looks at the box (the right, a box
// already open), for the dispatcher to answer before the box's decision.
Result<void> reopen_box_first(const RequestCtx& ctx, db::Conn& c);
Result<CashRegisterState> reopen_box_for(const RequestCtx& ctx, db::Guard& g, const ReopenBoxRequest& request,
                                         std::optional<std::int64_t> acting_user);

// Marks boxes deleted; they are kept, no longer listed nor opened or closed.
// Needs `eliminarCaja`; an open box is refused ("No se puede eliminar una
// caja abierta. Ciérrala primero.").
Result<void> delete_box(const RequestCtx& ctx, db::Database& db, DeleteBoxRequest request);
// All listed boxes or none; answers how many were marked.
Result<std::int32_t> delete_boxes(const RequestCtx& ctx, db::Database& db, DeleteBoxesRequest request);
Result<std::int32_t> delete_boxes_for(const RequestCtx& ctx, db::Guard& g, const DeleteBoxesRequest& request);


// The lines the box's owner sold during the box, in sale date order.
Result<std::vector<BoxProductSale>> get_box_product_sales(const RequestCtx& ctx, db::Database& db,
                                                          std::string box_local_id);

// ---- box reports ----

// The company heading of the box reports, from the session row and its
// company: the first non-empty of legal name, commercial name and session
// company name, else "Empresa"; the RUC of the company, else the session's.
// A terminal's request is headed with its session's company alone; without
// the row, "Empresa" and five empty texts. Errors: "Error leyendo la
// empresa: …".
struct CompanyReportHeader {
  std::string name;
  std::string commercial_name;
  std::string ruc;
  std::string phone;
  std::string email;
  std::string address;
};
constexpr auto json_record(const CompanyReportHeader*) {
  return json::record_of<CompanyReportHeader>("CompanyReportHeader");
}
Result<CompanyReportHeader> load_company_header_for_report(const RequestCtx& ctx, db::Conn& c);

// The closing figure of a box: the stored closing amount when there is one,
// else the sum of its counted subtotals, else none (no counts).
Result<std::optional<double>> sum_box_cash_counts(std::optional<double> closing_amount, db::Conn& c,
                                                  std::string_view box_local_id);

// The figures of any box (open, closed or deleted), for an open box up to now,
// headed with the request's company and user. Unknown box: "Caja no
// encontrada"; nobody's request: "Sin sesion activa".
Result<BoxReport> get_box_report(const RequestCtx& ctx, db::Database& db, std::string box_local_id);

// The A4 "REPORTE DE CAJA" of any box as one HTML document, headed as the box
// report; every text from the database is escaped. The caller holds the
// lock. Unknown box: "Caja no encontrada"; nobody's request: "Sin sesion
// activa".
Result<std::string> render_box_report_a4_html(const RequestCtx& ctx, db::Conn& c, std::string_view box_local_id);
Result<std::string> build_box_report_a4_html(const RequestCtx& ctx, db::Database& db, std::string box_local_id);

// "-" for a blank text, else the moment in the zone as "%d/%m/%Y %H:%M:%S".
std::string format_local_datetime_or_dash(const date::time_zone* zone, std::string_view text);

// Where the close report is mailed: the company's e-mail, else the signed-in
// user's, each trimmed; none when neither is set.
Result<std::optional<std::string>> company_and_user_email_for_box(db::Conn& c);

// The box report as an A4 PDF in the temporary folder, opened with the
// desktop's default program; the file stays.
Result<std::string> save_and_open_box_report(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                             std::string box_local_id);

// Sends the PDF of a closed box and its close figures to the cloud, which
// mails it to the business, and marks the box mailed after a 2xx answer. The
// temporary PDF is removed whatever the outcome. The lock is held only for
// the short database steps, never while rendering or sending.
Result<BoxCloseEmailResult> send_box_close_report(const RequestCtx& ctx, a4::A4Engine& engine, db::Database& db,
                                                  const std::string& box_local_id);
Result<BoxCloseEmailResult> send_box_close_email(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                                 std::string box_local_id);

// The automatic close e-mail: sends the closed box's report and writes its
// outcome to the log only.
struct BoxCloseMailTools {
  std::shared_ptr<db::Database> db;
  std::shared_ptr<a4::A4Engine> engine;
};
void box_close_email_task(const BoxCloseMailTools& tools, const std::string& box_local_id);

// Makes the page's close start box_close_email_task on the App's worker pool,
// admitted by the App's gate when the close posts it: the program's end and a
// company switch wait for the mail, and a close that finds the gate shut
// logs the refusal and mails nothing. The programs do it at start-up
// (register_box_close_email_startup).
void install_box_close_email(App& app);

}  // namespace mq::cash_register
