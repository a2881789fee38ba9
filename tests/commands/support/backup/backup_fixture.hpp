// The started program for the backup commands: plain SQL on the live
// database, a user that exists (so that the permission applies) with or
// without setting_system, and the answers as JSON values.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "db/db_test_support.hpp"
#include "support/app_fixture.hpp"
#include "support/refused_column_read.hpp"

namespace mq::testing {

class BackupFixture : public AppFixture {
 protected:
  static int refuse_meta_value_reads(void*, int action, const char* table, const char* column, const char*,
                                     const char*) {
    const bool denied = action == SQLITE_READ && table != nullptr && column != nullptr &&
                        std::string_view(table) == "app_meta" && std::string_view(column) == "value";
    return denied ? SQLITE_DENY : SQLITE_OK;
  }
  void live_exec(const std::string& sql) {
    auto guard = database().lock();
    exec(guard.conn(), sql);
  }
  std::string live_value(const std::string& sql) {
    auto guard = database().lock();
    return value(guard.conn(), sql);
  }
  // An active desktop user: from now on the permission is needed.
  void add_user() {
    live_exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) "
              "VALUES (5, 1, 'Ana', 'h', 'l', 'u')");
  }
  // Signed in, holding setting_system.
  void sign_in_with_setting_system() {
    live_exec("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
              "user_email) VALUES (1, 5, 1, 't', 'x', 'Ana', 'ana@x.ec');"
              "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('setting_system', 1);");
  }
  // The refusal of a command run while the live database and its read
  // connection cannot read the values of app_meta (its keys and its writes
  // still work).
  std::string refusal_while_settings_unreadable(const std::string& name, json::Json args = json::Json::object()) {
    authorize_reads(database(), refuse_meta_value_reads, nullptr);
    std::string refusal = refusal_of(name, std::move(args));
    authorize_reads(database(), nullptr, nullptr);
    return refusal;
  }
  json::Json answer_of(const std::string& name, json::Json args = json::Json::object()) {
    const auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    auto parsed = json::parse(answer.json);
    return parsed.ok() ? parsed.value() : json::Json();
  }
  // The refusal text of a command, or "<answered>" when it succeeded.
  std::string refusal_of(const std::string& name, json::Json args = json::Json::object()) {
    const auto answer = call(name, std::move(args));
    if (answer.ok) return "<answered>";
    auto parsed = json::parse(answer.json);
    return parsed.ok() && parsed->is_string() ? parsed->get<std::string>() : answer.json;
  }
  std::filesystem::path data() { return app().data_dir; }
  std::filesystem::path default_backups() { return data() / "backups"; }
  static void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
};

}  // namespace mq::testing
