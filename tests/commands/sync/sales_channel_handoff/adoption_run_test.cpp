// The adoption run against the fake cloud: which phases each situation of
// this device reaches, the install with its pull, the diagnostics repeated
// only when due, and a session that changes while a request is out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "commands/sync/sales_channel_handoff/handoff_fixture.hpp"

namespace mq::testing {
namespace {

using Phases = std::vector<std::string>;

// Runs run_adoption end to end on a prepared database and checks four traces of it: the returned
// text, the phases the cloud recorded, the rows kept in app_meta, and how often the bootstrap and
// the pull ran. The stored rows make runs depend on one another, because a later run with the same
// request id continues from the frontier and the confirmed phases of the earlier one. Several
// tests use this by calling adopt again after moving the clock, changing an event or altering the
// pull's outcome. When an install applies, its bootstrap and pull come before any acknowledgement,
// so a failure there leaves the cloud untold.
constexpr const char* kOpenShiftText =
    "Hay un turno abierto en este equipo. Ciérralo desde Caja y vuelve a sincronizar para completar la "
    "configuración del almacén.";
constexpr const char* kAwaitPullText = "La instalación espera completar la descarga actualizada.";
constexpr const char* kSessionMovedText =
    "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior.";

class AdoptionRunTest : public HandoffFixture {};

// Works on its own copy, so nested calls build a variant without touching the original. A key
// already present is replaced, which is how required_device_ids is swapped below.
json::Json with(json::Json pending, const char* key, json::Json value) {
  pending[key] = std::move(value);
  return pending;
}

TEST_F(AdoptionRunTest, EachSituationOfThisDeviceReachesItsPhases) {
  const json::Json installing = with(with(change(), "target_device_id", kHandoffDevice), "status", "installing");
  struct Case {
    const char* label;
    std::function<void()> setup;
    json::Json config;
    std::string error;
    // Phases sent by this case alone, in sending order.
    Phases sent;
    int bootstraps;
    int pulls;
  };
  // An install needs the exact status "installing"; with a trailing blank the run stops at
  // "drained". An ordinary change ignores an open box in warehouse 3, while one marked as adoption
  // is held up by it. In the last case the device is targeted but not required, so its own open
  // box does not block and "installed" is sent without the two earlier phases.
  const Case cases[] = {
      {"no warehouses", [] {}, json::Json::object(), "", {}, 0, 0},
      {"no pending entry", [] {}, channels(json::Json::array({entry(5, nullptr), entry(6, json::Json("no"))})), "",
       {}, 0, 0},
      {"fractional warehouse id", [] {}, channels(json::Json::array({entry(4.5, change())})),
       "Almacén pendiente inválido.", {}, 0, 0},
      {"request id not text", [] {}, one_change(with(change(), "request_id", 9)), "Solicitud inválida.", {}, 0, 0},
      {"another warehouse's box, ordinary change", [this] { open_box(3); }, one_change(change()), "",
       {"prepared", "drained"}, 0, 0},
      {"another warehouse's box, company-wide", [this] { open_box(3); },
       one_change(with(change(), "adoption", true)), kOpenShiftText, {}, 0, 0},
      {"drained frontier", [this] { event("evt-synced-1", "sale.created", "synced"); }, one_change(change()), "",
       {"prepared", "drained"}, 0, 0},
      {"not required, not targeted", [] {},
       one_change(with(change(), "required_device_ids", json::Json::array({"otro-equipo"}))), "", {}, 0, 0},
      {"required, targeted and installing", [] {}, one_change(installing), "", {"prepared", "drained", "installed"},
       1, 1},
      {"status with a trailing blank", [] {}, one_change(with(installing, "status", "installing ")), "",
       {"prepared", "drained"}, 0, 0},
      {"targeted through an assignment, own box open",
       [this] { open_box(5); },
       one_change(with(with(with(change(), "required_device_ids", json::Json::array()), "status", "installing"),
                       "assignments", json::Json::parse(R"({"caja":"otro","cocina":")" + std::string(kHandoffDevice) +
                                                        "\"}"))),
       "", {"installed"}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases share the request id req-1, so a marker left by one would make the next skip that
    // phase. Boxes and events go too, as they decide the shift check and the frontier.
    run_sql("DELETE FROM boxes_local WHERE 1");
    run_sql("DELETE FROM sync_events WHERE 1");
    run_sql("DELETE FROM app_meta WHERE key LIKE 'channel_%'");
    // The fake cloud keeps its requests for the whole test, so the count before the run marks
    // where this case's phases begin.
    const std::size_t sent_before = acks().size();
    bootstraps = pulls = 0;
    c.setup();
    EXPECT_EQ(adopt(c.config), c.error);
    const Phases all = acks();
    EXPECT_EQ(Phases(all.begin() + static_cast<std::ptrdiff_t>(sent_before), all.end()), c.sent);
    EXPECT_EQ(bootstraps, c.bootstraps);
    EXPECT_EQ(pulls, c.pulls);
    Phases confirmed;
    for (const auto& phase : c.sent) confirmed.push_back("channel_ack:req-1:" + phase + "=1");
    // The query returns rows by key, drained, installed, prepared, which differs from the sending
    // order.
    std::sort(confirmed.begin(), confirmed.end());
    // No marker may exist beyond the phases sent, and none of those may lack one.
    EXPECT_EQ(dump("SELECT key || '=' || value FROM app_meta WHERE key LIKE 'channel_ack:%' ORDER BY key"),
              confirmed);
  }
}

TEST_F(AdoptionRunTest, OnlyTheFirstPendingWarehouseIsHandled) {
  // Warehouse 4 has no change and is passed over, 5 is handled, and 6 has to wait although its
  // change is just as ready.
  const json::Json config = channels(json::Json::array(
      {entry(4, nullptr), entry(5, change("req-1")), entry(6, change("req-2"))}));
  EXPECT_EQ(adopt(config), "");
  for (const auto& r : cloud.requests("POST", "/sales-channel/ack")) {
    EXPECT_EQ(r.json()["request_id"], "req-1");
    EXPECT_EQ(r.json()["warehouse_id"], 5);
  }
  EXPECT_EQ(acks(), (Phases{"prepared", "drained"}));
  EXPECT_TRUE(dump("SELECT key FROM app_meta WHERE key LIKE '%req-2%'").empty());
}

TEST_F(AdoptionRunTest, AnUndrainedFrontierIsPreparedOnceAndRepeatedOnlyWhenItsDiagnosticsAreDue) {
  event("evt-00000001", "sale.created", "pending");
  const json::Json config = one_change(change());
  // The text shows the first eight characters of the event id: evt-00000001 becomes evt-0000.
  const std::string pending_text = "1 operaciones pendientes de sincronizar. Venta · evt-0000: pendiente de envío";
  EXPECT_EQ(adopt(config), pending_text);
  EXPECT_EQ(acks(), (Phases{"prepared"}));
  // The frontier was stored although the run ended with a text, and later runs measure the drain
  // against it.
  EXPECT_EQ(markers(), (Phases{"channel_ack:req-1:prepared=1", R"(channel_frontier:req-1=["evt-00000001"])"}));

  // One second short of the interval, with unchanged diagnostics, nothing is sent.
  set_clock(599);
  EXPECT_EQ(adopt(config), pending_text);
  EXPECT_EQ(acks().size(), 1u) << "sent again before ten minutes passed";

  // The limit is inclusive: at exactly 600 seconds the diagnostics are due. Sending them moves the
  // stored time to 09:10:00, from which the next interval counts.
  set_clock(600);
  EXPECT_EQ(adopt(config), pending_text);
  EXPECT_EQ(acks(), (Phases{"prepared", "prepared"}));
  EXPECT_EQ(dump("SELECT updated_at FROM app_meta WHERE key='channel_diagnostics:req-1'"),
            (Phases{"2026-02-10T09:10:00+00:00"}));

  // Ten seconds into the new interval, so the repeat that follows can come only from the changed
  // error message, not from elapsed time.
  set_clock(610);
  run_sql("UPDATE sync_events SET error_message='HTTP 409, conflicto' WHERE event_id='evt-00000001'");
  EXPECT_EQ(adopt(config), "1 operaciones pendientes de sincronizar. Venta · evt-0000: la nube informó un conflicto");
  ASSERT_EQ(acks().size(), 3u) << "changed diagnostics are sent at once";
  const auto last = cloud.requests("POST", "/sales-channel/ack").back().json();
  EXPECT_EQ(last["diagnostics"]["operations"][0]["error_code"], "HTTP_409");

  // Once its one event is accepted the frontier is drained, and the run goes on to "drained" and
  // succeeds.
  run_sql("UPDATE sync_events SET status='synced' WHERE event_id='evt-00000001'");
  EXPECT_EQ(adopt(config), "");
  EXPECT_EQ(acks().back(), "drained");
}

TEST_F(AdoptionRunTest, TheFrontierIsTakenOnlyOnceTheShiftIsClosedAndThenKept) {
  open_box(5);
  event("evt-a", "sale.created", "pending");
  EXPECT_EQ(adopt(one_change(change())), kOpenShiftText);
  // Not even an empty frontier may be stored while the shift is open: it would be kept, and evt-a
  // would be missing from it for good.
  EXPECT_TRUE(markers().empty());
  run_sql("UPDATE boxes_local SET status=1, closed_at='y' WHERE 1");
  EXPECT_NE(adopt(one_change(change())), "");
  // Arrives after the frontier was stored. The list stays at evt-a, so work done after the capture
  // cannot put off the drain without end.
  event("evt-b", "sale.created", "pending");
  EXPECT_NE(adopt(one_change(change())), "");
  EXPECT_EQ(dump("SELECT value FROM app_meta WHERE key='channel_frontier:req-1'"), (Phases{R"(["evt-a"])"}));
  EXPECT_EQ(cloud.requests("POST", "/sales-channel/ack").front().json()["frontier"], json::Json::array({"evt-a"}));
}

TEST_F(AdoptionRunTest, AnInstallWaitsForACompletePullAndNeverRepeats) {
  const json::Json config =
      one_change(with(with(change(), "target_device_id", kHandoffDevice), "status", "installing"));
  // A pull that succeeds but leaves products pending counts as incomplete; the install then ends
  // the run before "prepared".
  pulled.products_pending = 3;
  EXPECT_EQ(adopt(config), kAwaitPullText);
  EXPECT_TRUE(acks().empty()) << "nothing of that run is acknowledged";
  EXPECT_EQ(bootstraps, 1);

  // Resetting first clears the pending products, so this wait is due to the catalogue warning
  // alone.
  pulled = {};
  pulled.warnings = {"La reconciliación del catálogo sigue pendiente; se reintentará sin impedir ventas."};
  EXPECT_EQ(adopt(config), kAwaitPullText);
  EXPECT_TRUE(acks().empty());

  pulled = {};
  EXPECT_EQ(adopt(config), "");
  EXPECT_EQ(acks(), (Phases{"prepared", "drained", "installed"}));
  // With "installed" confirmed the run has nothing left to do. Four runs therefore give three
  // bootstraps, three pulls and three acknowledgements.
  EXPECT_EQ(adopt(config), "");
  EXPECT_EQ(bootstraps, 3);
  EXPECT_EQ(pulls, 3);
  EXPECT_EQ(acks().size(), 3u);
}

TEST_F(AdoptionRunTest, AFailedStepEndsTheRunAndKeepsWhatWasConfirmed) {
  const json::Json config =
      one_change(with(with(change(), "target_device_id", kHandoffDevice), "status", "installing"));
  // Replaces the fixture's counting step, so bootstraps no longer moves. The pull is still the
  // fixture's, which is why pulls staying at 0 proves it was not reached.
  steps.refresh_bootstrap = [](const RequestCtx&, db::Database&) -> Result<void> {
    return Error{"Estacion sin conectar a la nube."};
  };
  EXPECT_EQ(adopt(config), "Estacion sin conectar a la nube.");
  EXPECT_EQ(pulls, 0);
  steps.refresh_bootstrap = [](const RequestCtx&, db::Database&) -> Result<void> { return success(); };
  steps.forced_pull = [](db::Database&) -> Result<sync_run::PullProgress> { return Error{"Sin conexión"}; };
  EXPECT_EQ(adopt(config), "Sin conexión");
  EXPECT_TRUE(acks().empty());
  // The empty list was captured before the bootstrap was tried, and a failure afterwards does not
  // take it back.
  EXPECT_EQ(markers(), (Phases{"channel_frontier:req-1=[]"})) << "the frontier stays";
}

TEST_F(AdoptionRunTest, ASessionThatChangesWhileTheCloudAnswersEndsTheRunAndStoresNothing) {
  // Takes the place of the default answer and moves the sign-in time by one second from inside the
  // request. The user and the company are unchanged, so the time alone must count as another
  // session.
  cloud.route("POST", "/sales-channel/ack", [this](const RecordedRequest&) {
    // The run holds no database lock while it waits, so the sign-in can move.
    run_sql("UPDATE auth_session SET logged_in_at='2026-02-10T09:00:01+00:00' WHERE id=1");
    return FakeReply::json(200, json::Json::object());
  });
  EXPECT_EQ(adopt(one_change(change())), kSessionMovedText);
  // The cloud did receive and accept "prepared", yet its marker is missing below: the answer is
  // dropped and "drained" is never sent.
  EXPECT_EQ(acks(), (Phases{"prepared"}));
  EXPECT_EQ(markers(), (Phases{"channel_frontier:req-1=[]"}));
}

}  // namespace
}  // namespace mq::testing
