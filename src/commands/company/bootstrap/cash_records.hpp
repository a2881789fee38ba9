// The money parts of the company's master-data record: banks, Payphone, the
// open box, cash management and registers, expense categories. Member order
// is the key order of the record form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::bootstrap {

struct BankInfo {
  std::int64_t id = 0;
  std::string nombre;
  std::optional<std::string> nombre_banco;
  std::optional<std::string> tipo;
  bool is_gateway = false;
  bool is_active = true;
};
constexpr auto json_record(const BankInfo*) {
  using json::field;
  using R = BankInfo;
  return json::record_fields<R>("BankInfo", field("id", &R::id).as_lenient(), field("nombre", &R::nombre),
                                field("nombre_banco", &R::nombre_banco), field("tipo", &R::tipo),
                                field("is_gateway", &R::is_gateway).as_lenient(),
                                field("is_active", &R::is_active).as_lenient());
}

struct PayphoneInfo {
  bool feature_enabled = false;
  bool is_ready = false;
};
constexpr auto json_record(const PayphoneInfo*) {
  using json::field;
  using R = PayphoneInfo;
  return json::record_fields<R>("PayphoneInfo", field("feature_enabled", &R::feature_enabled).as_lenient(),
                                field("is_ready", &R::is_ready).as_lenient());
}

struct OpenBoxInfo {
  std::int64_t id = 0;  // the cloud's id of the box, 0 while the cloud does not know it
  std::string opened_at;
  std::optional<double> opening_amount;
  std::optional<std::int64_t> cash_management_id;
};
constexpr auto json_record(const OpenBoxInfo*) {
  using json::field;
  using R = OpenBoxInfo;
  using json::Presence;
  return json::record_fields<R>(
      "OpenBoxInfo", field("id", &R::id).as_lenient(), field("opened_at", &R::opened_at, Presence::Defaulted),
      field("opening_amount", &R::opening_amount, Presence::OptionalDefaulted).as_lenient(),
      field("cash_management_id", &R::cash_management_id, Presence::OptionalDefaulted).as_lenient());
}

struct CashManagementInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::int64_t> warehouse_id;
  std::optional<std::int64_t> treasury_account_id;
  std::optional<std::int64_t> account_id;
};
constexpr auto json_record(const CashManagementInfo*) {
  using json::field;
  using R = CashManagementInfo;
  using json::Presence;
  return json::record_fields<R>(
      "CashManagementInfo", field("id", &R::id).as_lenient(), field("name", &R::name),
      field("warehouse_id", &R::warehouse_id, Presence::OptionalDefaulted).as_lenient(),
      field("treasury_account_id", &R::treasury_account_id, Presence::OptionalDefaulted).as_lenient(),
      field("account_id", &R::account_id, Presence::OptionalDefaulted).as_lenient());
}

struct CashRegisterInfo {
  bool control_enabled = false;
  bool is_open = false;
  std::optional<OpenBoxInfo> open_box;
  bool requires_cash_management_selection = false;
  std::vector<CashManagementInfo> cash_managements;
};
constexpr auto json_record(const CashRegisterInfo*) {
  using json::field;
  using R = CashRegisterInfo;
  using json::Presence;
  // The selection flag is strict: only true or false.
  return json::record_fields<R>(
      "CashRegisterInfo", field("control_enabled", &R::control_enabled).as_lenient(),
      field("is_open", &R::is_open).as_lenient(), field("open_box", &R::open_box),
      field("requires_cash_management_selection", &R::requires_cash_management_selection, Presence::Defaulted),
      field("cash_managements", &R::cash_managements, Presence::Defaulted));
}

struct ExpenseCategoryInfo {
  std::int64_t remote_id = 0;
  std::string name;
  std::optional<std::string> description;
};
constexpr auto json_record(const ExpenseCategoryInfo*) {
  using json::field;
  using R = ExpenseCategoryInfo;
  return json::record_fields<R>("ExpenseCategoryInfo", field("remote_id", &R::remote_id).alias("id").as_lenient(),
                                field("name", &R::name), field("description", &R::description));
}

}  // namespace mq::bootstrap
