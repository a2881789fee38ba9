// The rows the receipts read: each statement with the typed row it gives,
// read by column name through the row's field table. Single-row reads answer
// nullopt when there is no row and the row's or the engine's error otherwise;
// each receipt maps both to its own sentence. Multi-row reads leave out a row
// that does not fit its types and fail on a failure while stepping, so a
// receipt never prints with lines missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::printer {

struct ExpenseTicketRow {
  std::string date;
  std::optional<std::string> reference;
  std::string details;
  double amount = 0;
  std::optional<std::int64_t> category_id;
  std::optional<std::int64_t> warehouse_id;  // NULL: no warehouse name
  std::optional<std::string> payment_method;
  std::optional<std::int64_t> user_id;       // NULL: no user name
};
constexpr auto json_record(const ExpenseTicketRow*) { return json::record_of<ExpenseTicketRow>("ExpenseTicketRow"); }
Result<std::optional<ExpenseTicketRow>> expense_ticket_print_row(db::Conn& c, std::string_view local_id);

// The expense with its names joined, for the HTML and A4 forms.
struct ExpensePrintRow {
  std::string date;
  std::string reference;
  std::string details;
  double amount = 0;
  std::string category;
  std::string warehouse;
  std::string payment_method;
  std::string user;
};
constexpr auto json_record(const ExpensePrintRow*) { return json::record_of<ExpensePrintRow>("ExpensePrintRow"); }
Result<std::optional<ExpensePrintRow>> expense_print_row(db::Conn& c, std::string_view local_id);

struct PurchasePrintLine {
  std::string product_name;
  double quantity = 0;
  double total = 0;
};
constexpr auto json_record(const PurchasePrintLine*) { return json::record_of<PurchasePrintLine>("PurchasePrintLine"); }
struct PurchasePrintPayment {
  std::string method;
  std::optional<std::string> bank;
  double amount = 0;
};
constexpr auto json_record(const PurchasePrintPayment*) {
  return json::record_of<PurchasePrintPayment>("PurchasePrintPayment");
}
struct PurchasePrintData {
  std::string date;
  std::string receipt_type;
  std::optional<std::string> invoice_number;
  std::string supplier_name;
  std::string warehouse_name;
  double sub_total = 0;
  double tax_net = 0;
  double discount = 0;
  double shipping = 0;
  double grand_total = 0;
  double paid_amount = 0;
  std::vector<PurchasePrintLine> lines;
  std::vector<PurchasePrintPayment> payments;
};
// The purchase of the signed-in company with its lines and payments:
// "Compra no encontrada" when the header cannot be read, the engine's error
// when the lines or payments cannot.
Result<PurchasePrintData> load_purchase_print_data(db::Conn& c, std::string_view local_id);

struct CashMovementTicketRow {
  std::string movement_type;
  double amount = 0;
  std::optional<std::string> description;
  std::string created_at;
  std::optional<std::int64_t> user_id;  // NULL: no cashier name
  std::string box_local_id;
};
constexpr auto json_record(const CashMovementTicketRow*) {
  return json::record_of<CashMovementTicketRow>("CashMovementTicketRow");
}
Result<std::optional<CashMovementTicketRow>> cash_movement_ticket_print_row(db::Conn& c, std::string_view local_id);

struct CashMovementPrintRow {
  std::string movement_type;
  double amount = 0;
  std::optional<std::string> description;
  std::string created_at;
  std::string box_local_id;
  std::string cashier;
};
constexpr auto json_record(const CashMovementPrintRow*) {
  return json::record_of<CashMovementPrintRow>("CashMovementPrintRow");
}
Result<std::optional<CashMovementPrintRow>> cash_movement_print_row(db::Conn& c, std::string_view local_id);

// A name by remote id from a fixed table; none without a text name. Errors:
// "Error leyendo los nombres del comprobante: …".
enum class ReceiptNameTable { Warehouses, DesktopUsers, ExpenseCategories };
Result<std::optional<std::string>> receipt_name_by_id(db::Conn& c, ReceiptNameTable table, std::int64_t remote_id);

struct WorkOrderPrintRow {
  std::int64_t number = 0;
  std::string start_date;
  std::optional<double> mileage_in;
  std::optional<std::string> problem;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  std::string status;
};
constexpr auto json_record(const WorkOrderPrintRow*) { return json::record_of<WorkOrderPrintRow>("WorkOrderPrintRow"); }
Result<std::optional<WorkOrderPrintRow>> work_order_print_row(db::Conn& c, std::string_view local_id);

struct WorkOrderDetailRow {
  std::string plate;
  std::optional<std::string> brand;
  std::optional<std::string> model;
  std::optional<std::int64_t> year;
  std::optional<std::string> client_name;
};
constexpr auto json_record(const WorkOrderDetailRow*) {
  return json::record_of<WorkOrderDetailRow>("WorkOrderDetailRow");
}
Result<std::optional<WorkOrderDetailRow>> work_order_detail_print_row(db::Conn& c, std::string_view local_id);

struct WorkOrderLogoRow {
  std::optional<std::string> logo_url;
  std::int64_t show_logo = 1;
};
constexpr auto json_record(const WorkOrderLogoRow*) { return json::record_of<WorkOrderLogoRow>("WorkOrderLogoRow"); }
// The signed-in company's logo switch, else the first company's.
Result<std::optional<WorkOrderLogoRow>> work_order_logo_print_row(db::Conn& c);

struct WorkOrderLine {
  double quantity = 0;
  std::string name;
  double total = 0;
};
constexpr auto json_record(const WorkOrderLine*) { return json::record_of<WorkOrderLine>("WorkOrderLine"); }
// All lines or the error of the first that cannot be read.
Result<std::vector<WorkOrderLine>> work_order_print_lines(db::Conn& c, std::string_view local_id);

}  // namespace mq::printer
