// A signed-in shop whose cloud is the fake cloud, for the print-station and
// realtime commands.
#pragma once

#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::testing {

class StationFixture : public CashFixture {
 protected:
  static constexpr const char* kCloudToken = "eyJ.cGF5.c2ln";

  void SetUp() override;

  void set_base_url(const std::string& url);
  void sign_in_to_cloud(std::int64_t empresa_id = kCompany, std::int64_t user_id = kUser);
  void forget_cloud_token();
  // Station rows straight into their tables; NULL where a value is empty.
  void add_profile(std::int64_t warehouse_id, const char* device_id, int active = 1,
                   const char* code = "EST-1", std::int64_t empresa_id = kCompany);
  void set_current_station(const char* empresa_id, const char* warehouse_id, const char* device_id,
                           const char* code = "'EST-1'");
  // Every row of the two station tables.
  std::string station_dump();

  FakeCloud cloud;
};

}  // namespace mq::testing
