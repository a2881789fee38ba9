// The requests of the expense commands (create, update, delete) as the page
// and LAN terminals send them under the `request` argument. Keys are
// snake_case and matched exactly on both roads. What the values mean is the
// commands' to judge: decoding checks the JSON form only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::expenses {

// An expense as the page enters it.
struct CreateExpenseRequest {
  std::string date;
  std::int64_t warehouse_id = 0;
  std::int64_t expense_category_id = 0;
  std::string details;
  double amount = 0;
  std::optional<std::string> metodo_pago;
  std::optional<std::int64_t> metodo_pago_id;
  std::optional<std::int64_t> bank_account_id;
};
constexpr auto json_record(const CreateExpenseRequest*) {
  using json::field;
  using R = CreateExpenseRequest;
  return json::record_fields<R>(
      "CreateExpenseRequest",
      field("date", &R::date),
      field("warehouse_id", &R::warehouse_id),
      field("expense_category_id", &R::expense_category_id),
      field("details", &R::details),
      field("amount", &R::amount),
      field("metodo_pago", &R::metodo_pago),
      field("metodo_pago_id", &R::metodo_pago_id),
      field("bank_account_id", &R::bank_account_id));
}

struct UpdateExpenseRequest {
  std::string local_id;
  std::string date;
  std::int64_t warehouse_id = 0;
  std::int64_t expense_category_id = 0;
  std::string details;
  double amount = 0;
  std::optional<std::string> metodo_pago;
  std::optional<std::int64_t> metodo_pago_id;
  std::optional<std::int64_t> bank_account_id;
};
constexpr auto json_record(const UpdateExpenseRequest*) {
  using json::field;
  using R = UpdateExpenseRequest;
  return json::record_fields<R>(
      "UpdateExpenseRequest",
      field("local_id", &R::local_id),
      field("date", &R::date),
      field("warehouse_id", &R::warehouse_id),
      field("expense_category_id", &R::expense_category_id),
      field("details", &R::details),
      field("amount", &R::amount),
      field("metodo_pago", &R::metodo_pago),
      field("metodo_pago_id", &R::metodo_pago_id),
      field("bank_account_id", &R::bank_account_id));
}

struct DeleteExpenseRequest {
  std::string local_id;
};
constexpr auto json_record(const DeleteExpenseRequest*) {
  using json::field;
  using R = DeleteExpenseRequest;
  return json::record_fields<R>(
      "DeleteExpenseRequest",
      field("local_id", &R::local_id));
}

}  // namespace mq::expenses
