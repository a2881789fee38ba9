// A signed-in company (7) on this device, the fake cloud answering the
// acknowledgements, and the run's other steps counted instead of fetched.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "commands/sync/sales_channel_handoff/operations.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::testing {

// Sets up the state the handoff tests start from and gives them builders for configurations, boxes
// and events, plus readers for what a run sent and stored. SetUp fixes the clock at kHandoffNow,
// stores the device id and installs the default cloud answer and the two steps. A test then shapes
// the database and the configuration, calls adopt, and compares acks, markers and the counters.
// Requests, rows and counters build up over the runs of one test, so a test with several runs
// compares running totals or clears rows in between.
inline constexpr const char* kHandoffDevice = "a1b2c3d4-0000-4000-8000-00000000cafe";
inline constexpr const char* kHandoffNow = "2026-02-10T09:00:00+00:00";
inline constexpr const char* kHandoffToken = "tok.handoff";

class HandoffFixture : public PulledSectionFixture {
 protected:
  // The base goes first, since the device id is written to the database it prepares.
  void SetUp() override {
    PulledSectionFixture::SetUp();
    set_clock(0);
    meta("device_id", kHandoffDevice);
    steps.refresh_bootstrap = [this](const RequestCtx&, db::Database&) -> Result<void> {
      ++bootstraps;
      return success();
    };
    steps.forced_pull = [this](db::Database&) -> Result<sync_run::PullProgress> {
      ++pulls;
      // Read when the pull runs, so a test can change pulled between two runs without installing
      // the step again.
      return pulled;
    };
    // An empty object confirms a phase without bringing a new configuration.
    cloud.route("POST", "/sales-channel/ack",
                [](const RecordedRequest&) { return FakeReply::json(200, json::Json::object()); });
  }
  void TearDown() override {
    cloud.release();
    // Gives the real clock back, so the fixed time does not carry over into tests that run later.
    time::for_test_set_now(std::nullopt);
    PulledSectionFixture::TearDown();
  }

  // The clock `seconds` after kHandoffNow.
  static void set_clock(int seconds) {
    time::for_test_set_now(*time::parse_rfc3339(kHandoffNow) + std::chrono::seconds(seconds));
  }

  // The company's configuration with these warehouse entries.
  static json::Json channels(json::Json warehouses) {
    json::Json config = json::Json::object();
    config["_empresa_id"] = 7;
    // Answers with a lower revision are ignored and those with a higher one replace it, so tests
    // choose 2 or 9 around this 3.
    config["revision"] = 3;
    config["mode"] = "warehouse";
    config["warehouses"] = std::move(warehouses);
    return config;
  }
  // A change for warehouse 5 that requires this device.
  static json::Json change(const char* request_id = "req-1") {
    json::Json pending = json::Json::object();
    pending["request_id"] = request_id;
    pending["required_device_ids"] = json::Json::array({"otro-equipo", kHandoffDevice});
    pending["expected_revision"] = 4;
    return pending;
  }
  // Takes any JSON as warehouse id, so a test can pass 4.5. A null pending leaves the member out,
  // while another wrong type, such as the text "no", is stored as given.
  static json::Json entry(json::Json warehouse_id, json::Json pending) {
    json::Json out = json::Json::object();
    out["warehouse_id"] = std::move(warehouse_id);
    out["revision"] = 3;
    if (!pending.is_null()) out["pending"] = std::move(pending);
    return out;
  }
  static json::Json one_change(json::Json pending) { return channels(json::Json::array({entry(5, std::move(pending))})); }

  void store_channels(const json::Json& config) { meta("sales_channels", config.dump()); }
  // Names neither status nor closed_at, so the box is open through the table's defaults.
  void open_box(std::int64_t warehouse_id, std::int64_t empresa_id = 7) {
    run_sql(fmt::format("INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opened_at, created_at) "
                        "VALUES ('box-{}-{}', {}, 3, {}, 'x', 'x')",
                        empresa_id, warehouse_id, empresa_id, warehouse_id));
  }
  // Starts at 3 attempts so that a reset to 0 can be seen. The doubled braces are fmt's escape for
  // an empty JSON object, and a missing error becomes an unquoted NULL.
  void event(const std::string& id, const std::string& type, const std::string& status,
             const std::string& device = kHandoffDevice, std::int64_t empresa_id = 7, const char* error = nullptr) {
    run_sql(fmt::format("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                        "payload_hash, payload_json, status, attempts, error_message, created_at, updated_at) "
                        "VALUES ('{}', {}, '{}', 'l', '{}', 'x', 'h', '{{}}', '{}', 3, {}, 'x', 'x')",
                        id, empresa_id, device, type, status, error ? fmt::format("'{}'", error) : "NULL"));
  }

  // "" when the run succeeds, else its text.
  std::string adopt(const json::Json& config, const std::string& base_url = "") {
    auto done = sales_channel_handoff::run_adoption(RequestCtx::local(), database(), config,
                                                    base_url.empty() ? cloud.base_url() : base_url, kHandoffToken,
                                                    steps);
    return done.ok() ? "" : done.error().message;
  }
  // The phases the cloud was told, in order.
  std::vector<std::string> acks() {
    std::vector<std::string> phases;
    for (const auto& r : cloud.requests("POST", "/sales-channel/ack")) phases.push_back(r.json()["phase"]);
    return phases;
  }
  // Leaves the diagnostics rows out. Sorted by key, the confirmed phases come before the frontier.
  std::vector<std::string> markers() {
    return dump("SELECT key || '=' || value FROM app_meta WHERE key LIKE 'channel_ack:%' OR key LIKE "
                "'channel_frontier:%' ORDER BY key");
  }

  FakeCloud cloud;
  sales_channel_handoff::AdoptionSteps steps;
  // The default value stands for a complete pull; pending products or the catalogue warning make
  // an install wait.
  sync_run::PullProgress pulled;
  // Both counters move through the steps set in SetUp, so a test that replaces a step stops its
  // count.
  int bootstraps = 0;
  int pulls = 0;
};

}  // namespace mq::testing
