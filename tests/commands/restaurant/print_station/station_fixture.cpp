/*
 * Puts a signed-in shop in front of the fake cloud by writing its rows straight into the local
 * database. SetUp stores the cloud's address and a session with a token, and tests then replace or
 * empty either one. Values are pasted into the SQL unescaped, so a quote inside one would break
 * the statement.
 */
#include "commands/restaurant/print_station/station_fixture.hpp"

#include <fmt/format.h>

namespace mq::testing {

void StationFixture::SetUp() {
  CashFixture::SetUp();
  // A fatal failure in the base SetUp returns only from that function, so without this check the
  // inserts would run on a half-built fixture.
  if (HasFatalFailure()) return;
  set_base_url(cloud.base_url());
  sign_in_to_cloud();
}

void StationFixture::sign_in_to_cloud(std::int64_t empresa_id, std::int64_t user_id) {
  sign_in(empresa_id, user_id);
  // There is no WHERE, so sign_in() must have made the session row first.
  exec(std::string("UPDATE auth_session SET access_token = '") + kCloudToken + "'");
}

// The session row stays; only its token becomes empty.
void StationFixture::forget_cloud_token() { exec("UPDATE auth_session SET access_token = ''"); }

void StationFixture::set_base_url(const std::string& url) {
  exec(fmt::format("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '{}', 'x')",
                   url));
}

void StationFixture::add_profile(std::int64_t warehouse_id, const char* device_id, int active, const char* code,
                                 std::int64_t empresa_id) {
  exec(fmt::format("INSERT INTO station_profiles_local (empresa_id, warehouse_id, device_id, codigo_estacion, "
                   "auth_token, is_active, last_published_at, updated_at) VALUES ({}, {}, '{}', '{}', 'x', {}, NULL, "
                   "'2025-01-01T00:00:00+00:00')",
                   empresa_id, warehouse_id, device_id, code, active));
}

void StationFixture::set_current_station(const char* empresa_id, const char* warehouse_id, const char* device_id,
                                         const char* code) {
  exec(fmt::format("INSERT OR REPLACE INTO client_printer_config_local (id, empresa_id, warehouse_id, device_id, "
                   "codigo_estacion, auth_token, updated_at) VALUES (1, {}, {}, {}, {}, 'x', 'x')",
                   empresa_id, warehouse_id, device_id, code));
}

std::string StationFixture::station_dump() { return dump({"client_printer_config_local", "station_profiles_local"}); }

}  // namespace mq::testing
