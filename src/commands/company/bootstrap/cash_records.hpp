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
  using R = BankInfo;
  return json::record_of<R>("BankInfo", json::member<&R::id>().as_lenient(),
                            json::member<&R::is_gateway>().as_lenient(), json::member<&R::is_active>().as_lenient());
}

struct PayphoneInfo {
  bool feature_enabled = false;
  bool is_ready = false;
};
constexpr auto json_record(const PayphoneInfo*) {
  using R = PayphoneInfo;
  return json::record_of<R>("PayphoneInfo", json::member<&R::feature_enabled>().as_lenient(),
                            json::member<&R::is_ready>().as_lenient());
}

struct OpenBoxInfo {
  std::int64_t id = 0;  // the cloud's id of the box, 0 while the cloud does not know it
  std::string opened_at;
  std::optional<double> opening_amount;
  std::optional<std::int64_t> cash_management_id;
};
constexpr auto json_record(const OpenBoxInfo*) {
  using R = OpenBoxInfo;
  return json::record_of<R>("OpenBoxInfo", json::member<&R::id>().as_lenient(),
                            json::member<&R::opened_at>(json::Presence::Defaulted),
                            json::member<&R::opening_amount>(json::Presence::OptionalDefaulted).as_lenient(),
                            json::member<&R::cash_management_id>(json::Presence::OptionalDefaulted).as_lenient());
}

struct CashManagementInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::int64_t> warehouse_id;
  std::optional<std::int64_t> treasury_account_id;
  std::optional<std::int64_t> account_id;
};
constexpr auto json_record(const CashManagementInfo*) {
  using R = CashManagementInfo;
  return json::record_of<R>("CashManagementInfo", json::member<&R::id>().as_lenient(),
                            json::member<&R::warehouse_id>(json::Presence::OptionalDefaulted).as_lenient(),
                            json::member<&R::treasury_account_id>(json::Presence::OptionalDefaulted).as_lenient(),
                            json::member<&R::account_id>(json::Presence::OptionalDefaulted).as_lenient());
}

struct CashRegisterInfo {
  bool control_enabled = false;
  bool is_open = false;
  std::optional<OpenBoxInfo> open_box;
  bool requires_cash_management_selection = false;
  std::vector<CashManagementInfo> cash_managements;
};
constexpr auto json_record(const CashRegisterInfo*) {
  using R = CashRegisterInfo;
  return json::record_of<R>("CashRegisterInfo", json::member<&R::control_enabled>().as_lenient(),
                            json::member<&R::is_open>().as_lenient(),
                            json::member<&R::requires_cash_management_selection>(json::Presence::Defaulted),
                            json::member<&R::cash_managements>(json::Presence::Defaulted));
}

struct ExpenseCategoryInfo {
  std::int64_t remote_id = 0;
  std::string name;
  std::optional<std::string> description;
};
constexpr auto json_record(const ExpenseCategoryInfo*) {
  using R = ExpenseCategoryInfo;
  return json::record_of<R>("ExpenseCategoryInfo", json::member<&R::remote_id>().alias("id").as_lenient());
}

}  // namespace mq::bootstrap
