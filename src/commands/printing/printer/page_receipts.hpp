// Receipts the page composes: every figure, label and switch arrives in the
// request; the native side only converts dates, picks the printer geometry
// and the drawer pulse, lays the document out and sends it. Nothing of the
// document is read from the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/printing/printer/operations.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq {
namespace a4 {
class A4Engine;
}
namespace db {
class Database;
}

namespace printer {

// The figures of a closed cash box. The array form may leave off the last
// four fields; paper_width_mm is carried only (the printer's own settings
// give the geometry).
struct PrintCashRegisterRequest {
  std::string printer_name;
  std::int64_t paper_width_mm = 0;
  std::string company_name;
  std::string user_name;
  std::string opened_at;
  std::optional<std::string> closed_at;
  double opening_amount = 0;
  double total_sales = 0;
  std::int64_t sales_count = 0;
  double cash_sales = 0;
  double transfer_sales = 0;
  double card_sales = 0;
  double total_ingresos = 0;
  double total_retiros = 0;
  double expected_close = 0;
  double credit_sales = 0;
  double prior_sales_cash_collections = 0;
  std::optional<double> closing_amount;
  std::optional<double> difference;
};
constexpr auto json_record(const PrintCashRegisterRequest*) {
  using R = PrintCashRegisterRequest;
  return json::record_of<R>("PrintCashRegisterRequest", json::member<&R::credit_sales>().or_default(0.0),
                            json::member<&R::prior_sales_cash_collections>().or_default(0.0),
                            json::member<&R::closing_amount>(json::Presence::OptionalDefaulted),
                            json::member<&R::difference>(json::Presence::OptionalDefaulted));
}

// One payment on a document with a balance; titles and labels are the page's.
// Every one of the 17 fields is in the array form.
struct PaymentReceiptRequest {
  std::string printer_name;
  std::int64_t paper_width_mm = 0;
  std::string ticket_title;
  std::string party_name;
  std::string doc_label;
  std::string doc_ref;
  std::string date;
  std::string method_name;
  std::optional<std::string> bank_name;
  std::string amount_label;
  double amount = 0;
  std::optional<double> change;
  double paid_total = 0;
  std::string total_label;
  double grand_total = 0;
  double retention_amount = 0;
  bool is_paid = false;
};
constexpr auto json_record(const PaymentReceiptRequest*) {
  return json::record_of<PaymentReceiptRequest>("PaymentReceiptRequest");
}

struct TicketItemData {
  double quantity = 0;
  std::string name;
  std::optional<std::string> code;
  double total = 0;
};
constexpr auto json_record(const TicketItemData*) { return json::record_of<TicketItemData>("TicketItemData"); }

struct TicketPaymentData {
  std::string method_name;
  double amount = 0;
};
constexpr auto json_record(const TicketPaymentData*) { return json::record_of<TicketPaymentData>("TicketPaymentData"); }

// A ticket the page composed whole (sale ticket, quotation, pro-forma,
// pre-bill). The array form has all 38 fields: the last has no default.
struct PrintTicketRequest {
  std::string printer_name;
  std::int64_t paper_width_mm = 0;
  std::string company_name;
  std::string ruc;
  std::string address;
  std::string phone;
  std::string email;
  std::string doc_type;
  std::optional<std::string> doc_ref;
  std::string date;
  std::string client_name;
  std::optional<std::string> client_dni;
  bool customer_fill_in = false;
  std::optional<std::string> warehouse_name;
  std::vector<TicketItemData> items;
  double sub_total = 0;
  double tax_net = 0;
  double total_discount = 0;
  double shipping = 0;
  double grand_total = 0;
  std::vector<TicketPaymentData> payments;
  std::string seller_name;
  std::string notes;
  std::string note_customer;
  std::optional<std::string> footer_text;
  bool show_company_name = false;
  bool show_ruc = false;
  bool show_customer = true;
  bool show_discount = true;
  bool show_address = true;
  bool show_phone = true;
  bool show_email = false;
  bool show_seller = false;
  bool show_note = false;
  bool show_message = false;
  std::optional<std::string> logo_base64;
  bool mostrar_logo = false;
  std::string currency_symbol;
};
constexpr auto json_record(const PrintTicketRequest*) {
  using R = PrintTicketRequest;
  return json::record_of<R>(
      "PrintTicketRequest", json::member<&R::phone>().or_default(""), json::member<&R::email>().or_default(""),
      json::member<&R::customer_fill_in>().or_default(false), json::member<&R::seller_name>().or_default(""),
      json::member<&R::notes>().or_default(""), json::member<&R::note_customer>().or_default(""),
      json::member<&R::show_customer>().or_default(true), json::member<&R::show_discount>().or_default(true),
      json::member<&R::show_address>().or_default(true), json::member<&R::show_phone>().or_default(true),
      json::member<&R::show_email>().or_default(false), json::member<&R::show_seller>().or_default(false),
      json::member<&R::show_note>().or_default(false), json::member<&R::show_message>().or_default(false),
      json::member<&R::mostrar_logo>().or_default(false));
}

// The cash-close report on the named printer: one job, never the drawer.
Result<void> print_cash_register_report(const RequestCtx& ctx, db::Database& db, PrinterPort& port,
                                        PrintCashRegisterRequest request);

// The same report as an 80 mm HTML page; the database gives only the
// company zone of the two times.
Result<std::string> build_cash_register_report_html(const RequestCtx& ctx, db::Database& db,
                                                    PrintCashRegisterRequest request);

// The payment receipt on the named printer, behind the drawer pulse when the
// drawer is enabled (whatever the payment method).
Result<void> print_payment_receipt(const RequestCtx& ctx, db::Database& db, PrinterPort& port,
                                   PaymentReceiptRequest request);

// The payment receipt as an A4 PDF in the private temporary folder, opened
// with the desktop's program; each call leaves its own file.
Result<std::string> save_and_open_payment_receipt_a4(const RequestCtx& ctx, a4::A4Engine& engine,
                                                     PaymentReceiptRequest request);

// The page's ticket on the named printer; quotations, pro-formas and
// pre-bills never open the drawer.
Result<void> print_ticket_direct(const RequestCtx& ctx, db::Database& db, PrinterPort& port,
                                 PrintTicketRequest request);

}  // namespace printer
}  // namespace mq
