// Suppliers, purchases and payables as the page and LAN terminals send and
// receive them. Request keys are snake_case (the import row's camelCase);
// answers keep their declared key order in the record form and every key is
// always present.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::purchases {

// ---- suppliers ----

// The optional texts are stored exactly as sent; none stores NULL.
struct SupplierRequest {
  std::string name;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> adresse;
  std::optional<std::string> city;
};

// Replaces all seven values: an optional left out clears the stored one.
struct UpdateSupplierRequest : SupplierRequest {
  std::string local_id;
};

// A stored supplier: its ids, then the values a request gives.
struct Supplier : SupplierRequest {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
};

// The keys that lead the record come before the supplier's values.
constexpr auto json_record(const SupplierRequest*) { return json::record_of<SupplierRequest>("SupplierRequest"); }
constexpr auto json_record(const UpdateSupplierRequest*) {
  using R = UpdateSupplierRequest;
  return json::record_extending<R, SupplierRequest>("UpdateSupplierRequest",
                                                    json::before<&R::name>(json::member<&R::local_id>()));
}
constexpr auto json_record(const Supplier*) {
  using R = Supplier;
  return json::record_extending<R, SupplierRequest>("Supplier", json::before<&R::name>(json::member<&R::local_id>()),
                                                    json::before<&R::name>(json::member<&R::remote_id>()));
}

// ---- a new purchase ----

// Quantity and cost are in the purchase unit; none means the product's own.
struct PurchaseDetailInput {
  std::optional<std::int64_t> product_id;
  double quantity = 0;
  double cost = 0;
  double tax_percent = 0;
  std::string tax_method;
  money::Money discount;
  money::Money total;
  std::optional<std::string> product_name;
  std::optional<std::string> product_code;
  bool is_service = false;
  std::optional<std::int64_t> expense_category_id;
  std::optional<std::string> type_expense;
  std::optional<std::string> lote;
  std::optional<std::string> expiration_date;
  std::optional<std::int64_t> purchase_unit_id;
};
constexpr auto json_record(const PurchaseDetailInput*) {
  using R = PurchaseDetailInput;
  return json::record_of<R>("PurchaseDetailInput", json::member<&R::product_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::is_service>(json::Presence::Defaulted),
                            json::member<&R::expense_category_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::type_expense>(json::Presence::OptionalDefaulted),
                            json::member<&R::lote>(json::Presence::OptionalDefaulted),
                            json::member<&R::expiration_date>(json::Presence::OptionalDefaulted),
                            json::member<&R::purchase_unit_id>(json::Presence::OptionalDefaulted));
}

struct PurchasePaymentInput {
  std::int64_t payment_method_id = 0;
  std::optional<std::int64_t> bank_account_id;
  money::Money amount;
  std::optional<std::string> notes;  // none: the purchase's notes
};
constexpr auto json_record(const PurchasePaymentInput*) {
  using R = PurchasePaymentInput;
  return json::record_of<R>("PurchasePaymentInput",
                            json::member<&R::bank_account_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::notes>(json::Presence::OptionalDefaulted));
}

// The figures are the page's and stored as sent; only the payments are
// checked against `grand_total`.
struct CreatePurchaseRequest {
  std::optional<std::string> supplier_local_id;
  std::int64_t warehouse_id = 0;
  std::string date;
  std::optional<std::string> invoice_number;
  money::Money sub_total;
  money::Money tax_net;
  money::Money grand_total;
  money::Money discount;
  money::Money shipping;
  std::vector<PurchasePaymentInput> payments;  // absent: none; null refused
  bool is_xml = false;
  std::optional<std::string> notes;
  std::optional<std::string> receipt_type;  // none: "00"
  std::optional<std::string> authorization_number;
  std::vector<PurchaseDetailInput> details;
};
constexpr auto json_record(const CreatePurchaseRequest*) {
  using R = CreatePurchaseRequest;
  return json::record_of<R>("CreatePurchaseRequest", json::member<&R::payments>(json::Presence::Defaulted));
}

struct CreatePurchaseResult {
  std::string local_id;
  double grand_total = 0;
  std::string payment_statut;  // "unpaid", "partial" or "paid"
};
constexpr auto json_record(const CreatePurchaseResult*) {
  return json::record_of<CreatePurchaseResult>("CreatePurchaseResult");
}

// ---- lists and detail (also read from rows by column name) ----

struct PurchaseListRow {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::string date;
  std::optional<std::string> supplier_name;
  std::optional<std::string> invoice_number;
  double grand_total = 0;
  double paid_amount = 0;
  std::string payment_statut;
  bool is_xml = false;
};
constexpr auto json_record(const PurchaseListRow*) { return json::record_of<PurchaseListRow>("PurchaseListRow"); }

struct PurchasesPage {
  std::vector<PurchaseListRow> purchases;
  std::int64_t total = 0;
  std::int64_t page = 1;
  std::int64_t per_page = 1;
};
constexpr auto json_record(const PurchasesPage*) { return json::record_of<PurchasesPage>("PurchasesPage"); }

// Quantity and cost as stored, in the line's purchase unit.
struct PurchaseDetailLine {
  std::int64_t product_id = 0;
  std::optional<std::string> product_name;
  std::optional<std::string> product_code;
  double quantity = 0;
  double cost = 0;
  double tax_percent = 0;
  double discount = 0;
  double total = 0;
  bool is_service = false;
  std::optional<std::int64_t> expense_category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> type_expense;
  std::optional<std::int64_t> purchase_unit_id;
  std::optional<std::string> unit_name;
};
constexpr auto json_record(const PurchaseDetailLine*) {
  return json::record_of<PurchaseDetailLine>("PurchaseDetailLine");
}

// One purchase's header, and the purchase with its lines.
struct PurchaseDetailHeader {
  std::string local_id;
  std::string date;
  std::optional<std::string> supplier_name;
  std::optional<std::string> invoice_number;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  double discount = 0;
  double shipping = 0;
  double paid_amount = 0;
  std::string payment_statut;
  std::optional<std::string> notes;
  std::string receipt_type;
  std::optional<std::string> authorization_number;
};
struct PurchaseDetail : PurchaseDetailHeader {
  std::vector<PurchaseDetailLine> details;
};

constexpr auto json_record(const PurchaseDetailHeader*) {
  return json::record_of<PurchaseDetailHeader>("PurchaseDetailHeader");
}
constexpr auto json_record(const PurchaseDetail*) {
  using R = PurchaseDetail;
  return json::record_extending<R, PurchaseDetailHeader>("PurchaseDetail", json::member<&R::details>());
}

// ---- payables ----

// `balance` is grand_total - paid_amount at full precision.
struct PayableRow {
  std::string local_id;
  std::string date;
  std::optional<std::string> supplier_name;
  std::optional<std::string> invoice_number;
  double grand_total = 0;
  double paid_amount = 0;
  double balance = 0;
  std::string payment_statut;
  std::optional<std::string> due_date;
  std::optional<std::string> supplier_local_id;
};
constexpr auto json_record(const PayableRow*) { return json::record_of<PayableRow>("PayableRow"); }

struct PayablesPage {
  std::vector<PayableRow> payables;
  std::int64_t total = 0;
  double total_balance = 0;  // over every matching payable, not the page alone
  std::int64_t page = 1;
  std::int64_t per_page = 1;
};
constexpr auto json_record(const PayablesPage*) { return json::record_of<PayablesPage>("PayablesPage"); }

struct PurchasePaymentRow {
  std::string local_id;
  std::string date;
  double montant = 0;
  std::optional<std::string> notes;
  std::string payment_method_name;       // "Desconocido" without a method row
  std::optional<std::string> bank_name;  // none without a bank account
};
constexpr auto json_record(const PurchasePaymentRow*) {
  return json::record_of<PurchasePaymentRow>("PurchasePaymentRow");
}

// ---- later payments on purchases ----

struct PayablePaymentRequest {
  std::string purchase_local_id;  // matched exactly, not trimmed
  money::Money amount;
  std::optional<std::int64_t> payment_method_id;
  std::optional<std::int64_t> bank_account_id;
  std::string date;
  std::optional<std::string> notes;
};
constexpr auto json_record(const PayablePaymentRequest*) {
  return json::record_of<PayablePaymentRequest>("PayablePaymentRequest");
}

struct BatchPayablePaymentRequest {
  std::vector<PayablePaymentRequest> payments;
  std::optional<std::string> device_id;  // accepted, not used
};
constexpr auto json_record(const BatchPayablePaymentRequest*) {
  using R = BatchPayablePaymentRequest;
  return json::record_of<R>("BatchPayablePaymentRequest",
                            json::member<&R::device_id>(json::Presence::OptionalDefaulted));
}

struct PurchasePaymentResult {
  std::string payment_local_id;
  std::string purchase_local_id;
  std::string supplier_name;  // "—" without a named supplier
  std::optional<std::string> invoice_number;
  std::string date;
  double amount = 0;  // what was booked: capped at the open balance
  std::optional<std::int64_t> payment_method_id;
  std::optional<std::int64_t> bank_account_id;
  double new_paid = 0;
  double grand_total = 0;
  std::string new_statut;
};
constexpr auto json_record(const PurchasePaymentResult*) {
  return json::record_of<PurchasePaymentResult>("PurchasePaymentResult");
}

// ---- the purchase import ----

// One spreadsheet row: a purchase header, with its supplier found or made.
struct PurchaseImportRow {
  std::string supplier_name;
  std::optional<std::string> dni;
  std::optional<std::string> date;
  std::optional<std::string> document;
  std::optional<std::string> receipt_type;
  std::optional<std::string> authorization;
  std::optional<money::Money> sub_total;
  std::optional<money::Money> tax;
  std::optional<money::Money> discount;
  money::Money total;
  std::optional<money::Money> paid;
  std::optional<std::string> notes;
};
constexpr auto json_record(const PurchaseImportRow*) {
  using R = PurchaseImportRow;
  return json::record_of<R>("PurchaseImportRow", json::member<&R::supplier_name>().keyed("supplierName"),
                            json::member<&R::receipt_type>().keyed("receiptType"),
                            json::member<&R::sub_total>().keyed("subTotal"));
}

}  // namespace mq::purchases
