// A signed-in shop with a stored device id and clients, sales and returns
// written straight into their tables, for the client commands.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "support/python_json.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {

class ClientsFixture : public ShopFixture {
 protected:
  static constexpr const char* kDeviceId = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
  // Check digits accepted by python-stdnum's stdnum.ec.ci and stdnum.ec.ruc.
  static constexpr const char* kCedula = "1700034067";
  static constexpr const char* kCedula2 = "0912345675";
  static constexpr const char* kCedula3 = "0104567896";
  static constexpr const char* kRuc = "1790011674001";
  static constexpr const char* kRuc2 = "0990004196001";
  static constexpr const char* kPassport = "AB123456";

  void SetUp() override {
    ShopFixture::SetUp();
    if (HasFatalFailure()) return;
    sign_in();
    grant({"Customers_add", "Customers_edit"});
    exec(std::string("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', '") + kDeviceId +
         "', 'x')");
  }

  static std::string sql_text(const std::optional<std::string>& v) {
    if (!v) return "NULL";
    std::string out = "'";
    for (char ch : *v) out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
  }

  void add_client(const std::string& local_id, const std::string& name, std::optional<std::string> dni = {},
                  std::optional<std::string> dni_kind = {}, std::optional<std::int64_t> remote_id = {},
                  std::optional<std::string> phone = {}, std::optional<std::string> deleted_at = {},
                  std::int64_t empresa_id = kCompany) {
    exec(fmt::format("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, dni_kind, phone, "
                     "adresse, sync_status, updated_at, deleted_at) VALUES ({}, {}, {}, {}, {}, {}, {}, 'Calle 1', "
                     "'synced', 'x', {})",
                     sql_text(local_id), remote_id ? std::to_string(*remote_id) : "NULL", empresa_id,
                     sql_text(name), sql_text(dni), sql_text(dni_kind), sql_text(phone), sql_text(deleted_at)));
  }

  // A sale with its fiscal columns; `columns` are extra "name = value" pairs.
  void add_client_sale(const std::string& local_id, std::optional<std::string> client_local_id,
                       std::int64_t client_id, const std::string& fiscal = "", std::int64_t empresa_id = kCompany,
                       const char* deleted_at = nullptr) {
    exec(fmt::format("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, "
                     "grand_total, date, created_at, updated_at, deleted_at) VALUES ('{}', {}, 7, 2, {}, {}, 10, "
                     "'2025-01-01', 'x', 'x', {})",
                     local_id, empresa_id, client_id, sql_text(client_local_id),
                     deleted_at ? sql_text(std::string(deleted_at)) : "NULL"));
    if (!fiscal.empty()) exec(fmt::format("UPDATE sales SET {} WHERE local_id = '{}'", fiscal, local_id));
  }

  void add_client_return(const std::string& local_id, const std::string& sale_local_id,
                         const std::string& fiscal = "") {
    exec(fmt::format("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, client_id, "
                     "sale_local_id, date, grand_total, created_at, updated_at) "
                     "VALUES ('{}', 1, 7, 2, 0, '{}', '2025-01-02', 5, 'x', 'x')",
                     local_id, sale_local_id));
    if (!fiscal.empty()) exec(fmt::format("UPDATE sale_returns_local SET {} WHERE local_id = '{}'", fiscal, local_id));
  }

  std::string clients_and_events() { return dump({"clients_local", "sync_events"}); }

  std::string python_sorted_compact(const std::string& text) {
    return testing::python_sorted_compact(home().path() / "payload.json", text);
  }

  // The stored outbox row of the client checks against the oracles: the text
  // is Python's sorted compact form of itself and the hash is sha256sum's.
  // Answers the payload text.
  std::string checked_client_event(const std::string& type, const std::string& local_id) {
    const std::string where = "type = '" + type + "' AND local_entity_id = '" + local_id + "'";
    EXPECT_EQ(count("sync_events", where), 1);
    const std::string payload = text_of("SELECT payload_json FROM sync_events WHERE " + where);
    EXPECT_EQ(python_sorted_compact(payload), payload);
    EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events WHERE " + where), sha256sum_of(payload));
    EXPECT_EQ(text_of("SELECT empresa_id || '|' || device_id || '|' || status || '|' || attempts || '|' || "
                      "occurred_at || '|' || created_at || '|' || updated_at FROM sync_events WHERE " + where),
              std::string("1|") + kDeviceId + "|pending|0|" + kNowText + "|" + kNowText + "|" + kNowText);
    return payload;
  }
};

}  // namespace mq::testing
