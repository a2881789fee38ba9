// The answers of the quotation screens: the paged list, one quotation with
// its client's contact data and its lines. Written with every key, an absent
// value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::transactions {

// One quotation of the list, with its client's name and its line count.
struct QuotationListRow {
  // The key by which the detail, delete and billing commands address a quotation.
  std::string local_id;
  // Null for a quotation without a cloud id, which is why the local id and not this one identifies
  // a row.
  std::optional<std::int64_t> remote_id;
  std::string date;
  std::int64_t client_id = 0;
  std::string client_name;
  double grand_total = 0;
  std::string statut;
  std::string sync_status;
  // The number to display, not a key. By the rule of quotation_doc, a quotation without a ref and
  // with cloud id 42 shows "COT-42".
  std::string doc;
  std::int64_t item_count = 0;
  std::optional<std::string> created_by;
  std::optional<std::string> ref;
  std::optional<std::string> sale_local_id;
};
// The pointer parameter is unnamed because only its type matters: it selects this overload. A new
// member needs a field here as well to appear in the answer.
constexpr auto json_record(const QuotationListRow*) {
  using json::field;
  using R = QuotationListRow;
  return json::record_fields<R>(
      "QuotationListRow", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
      field("date", &R::date), field("client_id", &R::client_id), field("client_name", &R::client_name),
      field("grand_total", &R::grand_total), field("statut", &R::statut), field("sync_status", &R::sync_status),
      field("doc", &R::doc), field("item_count", &R::item_count), field("created_by", &R::created_by),
      field("ref", &R::ref), field("sale_local_id", &R::sale_local_id));
}

struct QuotationsPage {
  std::vector<QuotationListRow> quotations;
  // Carried apart from the rows, so the size of quotations must not be taken for it.
  std::int64_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 1;
};
// The keys use underscores, unlike the command's arguments: the request says perPage, the answer
// per_page.
constexpr auto json_record(const QuotationsPage*) {
  using json::field;
  using R = QuotationsPage;
  return json::record_fields<R>("QuotationsPage", field("quotations", &R::quotations), field("total", &R::total),
                                field("page", &R::page), field("per_page", &R::per_page));
}

// One stored quotation line.
struct QuotationLine {
  // A plain number that starts at 0, whereas name, code and unit can be absent and are then
  // written as null.
  std::int64_t product_id = 0;
  std::optional<std::string> product_name;
  std::optional<std::string> product_code;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  double unit_price = 0;
  double total = 0;
  double tax_net = 0;
  std::string tax_method;
  double discount = 0;
  std::string discount_method;
};
// The quoted keys are independent of the member names, so renaming a member leaves the JSON
// unchanged, while editing a key changes what the page receives.
constexpr auto json_record(const QuotationLine*) {
  using json::field;
  using R = QuotationLine;
  return json::record_fields<R>(
      "QuotationLine", field("product_id", &R::product_id), field("product_name", &R::product_name),
      field("product_code", &R::product_code), field("sale_unit_id", &R::sale_unit_id),
      field("quantity", &R::quantity), field("unit_price", &R::unit_price), field("total", &R::total),
      field("tax_net", &R::tax_net), field("tax_method", &R::tax_method), field("discount", &R::discount),
      field("discount_method", &R::discount_method));
}

// Repeats the list row's data except the line count, which the page can take from lines, and adds
// amounts, notes and client contact data.
struct QuotationDetail {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::string date;
  std::int64_t client_id = 0;
  // The client can be named by either id: client_id is always written as a number, this one is
  // null when absent.
  std::optional<std::string> client_local_id;
  std::string client_name;
  std::int64_t warehouse_id = 0;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  double tax_rate = 0;
  double discount = 0;
  double shipping = 0;
  std::optional<std::string> notes;
  std::string statut;
  std::string sync_status;
  std::string doc;
  std::optional<std::string> created_by;
  // Each contact value can be absent on its own, while client_name is always written as a text.
  std::optional<std::string> client_dni;
  std::optional<std::string> client_phone;
  std::optional<std::string> client_email;
  std::optional<std::string> client_address;
  std::vector<QuotationLine> lines;
  std::optional<std::string> ref;
  // mark_quotation_billed also accepts a call without a sale, so a null here does not prove that
  // the quotation is unbilled.
  std::optional<std::string> sale_local_id;
};
constexpr auto json_record(const QuotationDetail*) {
  using json::field;
  using R = QuotationDetail;
  return json::record_fields<R>(
      "QuotationDetail", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
      field("date", &R::date), field("client_id", &R::client_id), field("client_local_id", &R::client_local_id),
      field("client_name", &R::client_name), field("warehouse_id", &R::warehouse_id),
      field("sub_total", &R::sub_total), field("tax_net", &R::tax_net), field("grand_total", &R::grand_total),
      field("tax_rate", &R::tax_rate), field("discount", &R::discount), field("shipping", &R::shipping),
      field("notes", &R::notes), field("statut", &R::statut), field("sync_status", &R::sync_status),
      field("doc", &R::doc), field("created_by", &R::created_by), field("client_dni", &R::client_dni),
      field("client_phone", &R::client_phone), field("client_email", &R::client_email),
      field("client_address", &R::client_address), field("lines", &R::lines), field("ref", &R::ref),
      field("sale_local_id", &R::sale_local_id));
}

}  // namespace mq::transactions
