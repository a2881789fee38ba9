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
  using R = BootstrapData;
  constexpr auto kOpt = json::Presence::OptionalDefaulted;
  return json::record_of<R>("BootstrapData", json::member<&R::sales_channels>(json::Presence::Defaulted),
                            json::member<&R::default_warehouse_id>().as_lenient(),
                            json::member<&R::expense_categories>(json::Presence::Defaulted),
                            json::member<&R::issuers>(json::Presence::Defaulted),
                            json::member<&R::fe_establecimiento>(kOpt), json::member<&R::fe_pto_emision>(kOpt),
                            json::member<&R::pto_emision_sequences>(kOpt),
                            json::member<&R::invoice_emission_mode>().or_default("ruc_selector"));
}

}  // namespace mq::bootstrap
