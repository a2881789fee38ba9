// The people and places of the company's master-data record: the signed-in
// user, the company, its warehouses, the default client and the desktop's
// users (a warehouse names its fiscal routing). Member order is the key order
// of the record form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/company/bootstrap/fiscal_records.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::bootstrap {

struct UserInfo {
  std::int64_t id = 0;
  std::string name;
  std::string email;
  std::string timezone;
  std::optional<std::string> user_type;
};
constexpr auto json_record(const UserInfo*) {
  using R = UserInfo;
  return json::record_of<R>("UserInfo", json::member<&R::id>().as_lenient(),
                            json::member<&R::user_type>(json::Presence::OptionalDefaulted));
}

struct CompanyInfo {
  std::int64_t id = 0;
  std::optional<std::string> ruc;
  std::optional<std::string> legal_name;
  std::optional<std::string> commercial_name;
  std::optional<std::string> logo_url;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::vector<std::string> type_company;
  json::Json global_permissions;  // a stored null stays null
};
constexpr auto json_record(const CompanyInfo*) {
  using R = CompanyInfo;
  return json::record_of<R>("CompanyInfo", json::member<&R::id>().as_lenient());
}

struct WarehouseInfo {
  std::int64_t id = 0;
  std::string name;
  bool is_default = false;
  bool is_transactional = true;
  std::optional<FiscalRoutingInfo> fiscal_routing;
};
constexpr auto json_record(const WarehouseInfo*) {
  using R = WarehouseInfo;
  return json::record_of<R>("WarehouseInfo", json::member<&R::id>().as_lenient(),
                            json::member<&R::is_default>().as_lenient(),
                            json::member<&R::is_transactional>().as_lenient(),
                            json::member<&R::fiscal_routing>(json::Presence::OptionalDefaulted));
}

struct ClientInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> adresse;
  bool is_credit_available = false;
  std::optional<std::string> local_id;
};
constexpr auto json_record(const ClientInfo*) {
  using R = ClientInfo;
  return json::record_of<R>("ClientInfo", json::member<&R::id>().as_lenient(),
                            json::member<&R::is_credit_available>().as_lenient(),
                            json::member<&R::local_id>(json::Presence::OptionalDefaulted));
}

struct DesktopUserInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> user_type;
  json::Json orders_context;
  std::string pin_hash;  // written empty to the page and to terminals
  std::string pin_lookup;
};
constexpr auto json_record(const DesktopUserInfo*) {
  using R = DesktopUserInfo;
  return json::record_of<R>("DesktopUserInfo", json::member<&R::id>().as_lenient(),
                            json::member<&R::user_type>(json::Presence::OptionalDefaulted),
                            json::member<&R::orders_context>(json::Presence::Defaulted));
}

}  // namespace mq::bootstrap
