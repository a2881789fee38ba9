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
  using json::field;
  using R = UserInfo;
  return json::record_fields<R>("UserInfo", field("id", &R::id).as_lenient(), field("name", &R::name),
                                field("email", &R::email), field("timezone", &R::timezone),
                                field("user_type", &R::user_type, json::Presence::OptionalDefaulted));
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
  using json::field;
  using R = CompanyInfo;
  return json::record_fields<R>(
      "CompanyInfo", field("id", &R::id).as_lenient(), field("ruc", &R::ruc), field("legal_name", &R::legal_name),
      field("commercial_name", &R::commercial_name), field("logo_url", &R::logo_url), field("phone", &R::phone),
      field("email", &R::email), field("address", &R::address), field("type_company", &R::type_company),
      field("global_permissions", &R::global_permissions));
}

struct WarehouseInfo {
  std::int64_t id = 0;
  std::string name;
  bool is_default = false;
  bool is_transactional = true;
  std::optional<FiscalRoutingInfo> fiscal_routing;
};
constexpr auto json_record(const WarehouseInfo*) {
  using json::field;
  using R = WarehouseInfo;
  return json::record_fields<R>(
      "WarehouseInfo", field("id", &R::id).as_lenient(), field("name", &R::name),
      field("is_default", &R::is_default).as_lenient(), field("is_transactional", &R::is_transactional).as_lenient(),
      field("fiscal_routing", &R::fiscal_routing, json::Presence::OptionalDefaulted));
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
  using json::field;
  using R = ClientInfo;
  return json::record_fields<R>("ClientInfo", field("id", &R::id).as_lenient(), field("name", &R::name),
                                field("email", &R::email), field("phone", &R::phone), field("dni", &R::dni),
                                field("dni_kind", &R::dni_kind), field("adresse", &R::adresse),
                                field("is_credit_available", &R::is_credit_available).as_lenient(),
                                field("local_id", &R::local_id, json::Presence::OptionalDefaulted));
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
  using json::field;
  using R = DesktopUserInfo;
  using json::Presence;
  // user_type and orders_context may be left off an array's end only when
  // the PIN fields after them are there, so in practice never.
  return json::record_fields<R>(
      "DesktopUserInfo", field("id", &R::id).as_lenient(), field("name", &R::name), field("email", &R::email),
      field("user_type", &R::user_type, Presence::OptionalDefaulted),
      field("orders_context", &R::orders_context, Presence::Defaulted), field("pin_hash", &R::pin_hash),
      field("pin_lookup", &R::pin_lookup));
}

}  // namespace mq::bootstrap
