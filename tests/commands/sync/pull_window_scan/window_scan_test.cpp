// The "/pull" window scan against the fake cloud, with the steps of other
// units standing in: the fallback without since, the attempt claim, the call
// limit, a checkpoint another run moved and the failure path's retry wait.
#include "commands/sync/pull_window_scan/pull_window_scan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/sync/pull_window_scan/window_scan_inputs.hpp"
#include "core/db/database.hpp"
#include "support/cloud_company.hpp"

namespace mq::testing {
namespace {

using pull_sync::CheckedProductDelta;
using pull_sync::Pending;
using pull_sync::PullAttemptClaim;
using pull_window_scan::PullChangesContext;
using pull_window_scan::PullChangesCounts;

constexpr const char* kClaimedWarning =
    "La descarga de cambios tiene un intento en curso o una espera de recuperación; se conserva el avance "
    "pendiente.";

class PullWindowScanTest : public CloudCompanyFixture {
 protected:
  void SetUp() override {
    CloudCompanyFixture::SetUp();
    ASSERT_TRUE(sign_in().ok);
    // The steps are plain functions: they reach the test through `current`.
    current = this;
    steps.claim_attempt = [](db::Conn&, const cloud::SyncSession&, std::int64_t,
                             bool force) -> Result<std::optional<PullAttemptClaim>> {
      current->forced.push_back(force);
      if (!current->claim_free) return std::optional<PullAttemptClaim>{};
      return std::optional<PullAttemptClaim>{PullAttemptClaim{"product_window_attempt:9", "{}", "ctx", 1}};
    };
    steps.read_pending = [](db::Conn&, std::string_view, std::int64_t) -> Result<std::optional<Pending>> {
      ++current->pending_reads;
      if (current->moved_by_other && current->pending_reads % 2 == 0) {
        return std::optional<Pending>{Pending{"ctx", "other"}};
      }
      return current->stored_pending;
    };
    steps.read_cursors = [](db::Conn&) -> Result<pull_delta::PullCursors> { return pull_delta::PullCursors{}; };
    steps.read_stock_revision = [](db::Conn&) -> Result<std::int64_t> { return std::int64_t{3}; };
    steps.check_delta = [](const json::Json&, const std::optional<Pending>&, const std::optional<std::string>&,
                           std::int64_t, std::string_view) -> Result<std::optional<CheckedProductDelta>> {
      CheckedProductDelta page;
      page.next = Pending{"ctx", "next"};
      return std::optional<CheckedProductDelta>{page};
    };
    steps.apply_changes = [](db::Conn&, const json::Json& answer,
                             const PullChangesContext& context) -> Result<PullChangesCounts> {
      current->applied.push_back(answer);
      if (context.delta) current->stored_pending = context.delta->next;
      return PullChangesCounts{2, 1};
    };
    steps.schedule_retry = [](const PullAttemptClaim&, db::Conn&, const cloud::SyncSession&,
                              std::int64_t) -> Result<void> {
      ++current->retries;
      if (current->retry_clock_fails) return Error{"reloj"};
      return success();
    };
  }
  void TearDown() override {
    current = nullptr;
    CloudCompanyFixture::TearDown();
  }

  pull_window_scan::WindowScanInputs inputs(std::optional<std::string> since, bool incremental) {
    return window_scan_inputs(database(), std::move(since), incremental, kAccessToken, cloud.base_url());
  }
  std::vector<RecordedRequest> pulls() { return cloud.requests("GET", "/pull"); }

  inline static PullWindowScanTest* current = nullptr;
  pull_window_scan::WindowScanSteps steps;
  bool claim_free = true;
  bool moved_by_other = false;
  bool retry_clock_fails = false;
  int pending_reads = 0;
  int retries = 0;
  std::optional<Pending> stored_pending;
  std::vector<bool> forced;
  std::vector<json::Json> applied;
};

TEST_F(PullWindowScanTest, AServerErrorWithSinceIsAskedOnceMoreWithoutIt) {
  cloud.script("GET", "/pull", FakeReply::json(500, {{"message", "caído"}}).times(1));
  cloud.script("GET", "/pull", FakeReply::json(200, {{"warnings", {"w1", "w1", 5, "w2"}}}));
  const auto scanned = pull_window_scan::scan_pull_window(database(), inputs("c1", false), steps);
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  const auto sent = pulls();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].param("since"), "c1");
  EXPECT_EQ(sent[1].param("since"), std::nullopt);
  EXPECT_EQ(scanned.value().warnings, (std::vector<std::string>{"w1", "w2"}));
  EXPECT_TRUE(scanned.value().complete);
  EXPECT_FALSE(scanned.value().server_incremental);
  EXPECT_EQ(scanned.value().products, 2);
  EXPECT_EQ(scanned.value().clients, 1);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].at("_local_stock_revision"), 3);
  EXPECT_EQ(retries, 0);
}

TEST_F(PullWindowScanTest, NoFallbackWithoutSinceOrInIncrementalMode) {
  struct Case {
    const char* what;
    std::optional<std::string> since;
    bool incremental;
  };
  for (const Case& c : {Case{"legacy without since", std::nullopt, false}, Case{"incremental", "c1", true}}) {
    SCOPED_TRACE(c.what);
    FakeCloud failing;
    failing.script("GET", "/pull", FakeReply::json(500, {{"message", "caído"}}));
    auto in = inputs(c.since, c.incremental);
    in.transport.base_url = failing.base_url();
    retries = 0;
    const auto scanned = pull_window_scan::scan_pull_window(database(), in, steps);
    ASSERT_FALSE(scanned.ok());
    EXPECT_EQ(scanned.error().message.rfind("Error del servidor HTTP 500, error interno del servidor", 0), 0u);
    EXPECT_EQ(failing.requests("GET", "/pull").size(), 1u);
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(applied.empty());
  }
}

TEST_F(PullWindowScanTest, AHeldAttemptEndsTheScanWithItsWarning) {
  claim_free = false;
  auto in = inputs("c1", false);
  in.force = true;
  const auto scanned = pull_window_scan::scan_pull_window(database(), in, steps);
  ASSERT_TRUE(scanned.ok());
  EXPECT_EQ(scanned.value().warnings, std::vector<std::string>{kClaimedWarning});
  EXPECT_FALSE(scanned.value().complete);
  EXPECT_TRUE(pulls().empty());
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(forced, std::vector<bool>{true});
}

TEST_F(PullWindowScanTest, TwoHundredDeltaPagesLeaveTheRestForLater) {
  cloud.script("GET", "/pull", FakeReply::json(200, {{"sync", {{"strategy", "incremental_v2"}}}}));
  const auto scanned = pull_window_scan::scan_pull_window(database(), inputs(std::nullopt, true), steps);
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  EXPECT_EQ(pulls().size(), 200u);
  EXPECT_EQ(scanned.value().warnings,
            std::vector<std::string>{
                "El delta de productos conserva páginas pendientes; continuará desde su checkpoint."});
  EXPECT_FALSE(scanned.value().complete);
  EXPECT_TRUE(scanned.value().server_incremental);
  EXPECT_EQ(scanned.value().products, 400);
  // The first call asks from the window's start, the next ones from the
  // checkpoint the previous answer stored.
  EXPECT_EQ(pulls()[0].param("products_mode"), "incremental");
  EXPECT_EQ(pulls()[1].param("products_cursor"), "next");
}

TEST_F(PullWindowScanTest, FailuresAfterTheClaimPushTheRetryBack) {
  cloud.script("GET", "/pull", FakeReply::json(200, json::Json::object()));
  moved_by_other = true;
  auto moved = pull_window_scan::scan_pull_window(database(), inputs(std::nullopt, true), steps);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().message, "Otro recorrido avanzó el delta de productos; se conserva su checkpoint.");
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(applied.empty());

  moved_by_other = false;
  retry_clock_fails = true;
  steps.apply_changes = [](db::Conn&, const json::Json&, const PullChangesContext&) -> Result<PullChangesCounts> {
    return Error{"La ventana no tiene server_time."};
  };
  const auto refused = pull_window_scan::scan_pull_window(database(), inputs(std::nullopt, false), steps);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "La ventana no tiene server_time. No se pudo actualizar la espera de este intento: reloj");
  EXPECT_EQ(retries, 2);
}

TEST_F(PullWindowScanTest, ANullAnswerCarriesOnlyTheStockRevision) {
  cloud.script("GET", "/pull", FakeReply::text(200, "null", "application/json"));
  const auto scanned = pull_window_scan::scan_pull_window(database(), inputs(std::nullopt, false), steps);
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0], (json::Json{{"_local_stock_revision", 3}}));
}

}  // namespace
}  // namespace mq::testing
