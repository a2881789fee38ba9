// The company's master-data record as the page and the LAN terminals read it;
// its parts stand in the records headers beside this one (company, fiscal,
// cash, settings). Member order is the key order of the record form; the LAN
// road writes the same records with their keys sorted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/company/bootstrap/cash_records.hpp"
#include "commands/company/bootstrap/company_records.hpp"
#include "commands/company/bootstrap/fiscal_records.hpp"
#include "commands/company/bootstrap/settings_records.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::bootstrap {

using payment_methods::PaymentMethodInfo;

struct BootstrapData {
  json::Json sales_channels;  // null when none is stored
  UserInfo user;
  CompanyInfo company;
  std::vector<std::string> permissions;
  std::vector<WarehouseInfo> warehouses;
  std::optional<std::int64_t> default_warehouse_id;
  std::optional<ClientInfo> default_client;
  SettingsInfo settings;
  PosSettingsInfo pos_settings;
  std::vector<PaymentMethodInfo> payment_methods;
  std::vector<BankInfo> banks;
  PayphoneInfo payphone;
  CashRegisterInfo cash_register;
  std::vector<DesktopUserInfo> desktop_users;
  std::vector<ExpenseCategoryInfo> expense_categories;
  std::vector<IssuerInfo> issuers;
  std::optional<std::string> fe_establecimiento;
  std::optional<std::string> fe_pto_emision;
  std::optional<PtoEmisionSequences> pto_emision_sequences;
  std::string invoice_emission_mode;
};
constexpr auto json_record(const BootstrapData*) {
  using json::field;
  using json::Presence;
  using R = BootstrapData;
  constexpr auto kOpt = Presence::OptionalDefaulted;
  return json::record_fields<R>(
      "BootstrapData", field("sales_channels", &R::sales_channels, Presence::Defaulted), field("user", &R::user),
      field("company", &R::company), field("permissions", &R::permissions), field("warehouses", &R::warehouses),
      field("default_warehouse_id", &R::default_warehouse_id).as_lenient(),
      field("default_client", &R::default_client), field("settings", &R::settings),
      field("pos_settings", &R::pos_settings), field("payment_methods", &R::payment_methods),
      field("banks", &R::banks), field("payphone", &R::payphone), field("cash_register", &R::cash_register),
      field("desktop_users", &R::desktop_users),
      field("expense_categories", &R::expense_categories, Presence::Defaulted),
      field("issuers", &R::issuers, Presence::Defaulted), field("fe_establecimiento", &R::fe_establecimiento, kOpt),
      field("fe_pto_emision", &R::fe_pto_emision, kOpt),
      field("pto_emision_sequences", &R::pto_emision_sequences, kOpt),
      field("invoice_emission_mode", &R::invoice_emission_mode).or_default("ruc_selector"));
}

}  // namespace mq::bootstrap
