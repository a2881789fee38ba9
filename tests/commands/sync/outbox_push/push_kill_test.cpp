// The push killed with SIGKILL in the headless program at unplanned
// moments (while it prepares, while its request is out, while it confirms
// the answer), each kill followed by "retry all" and a pull of the cloud's
// copies: once the queue is drained every event is applied once, with the
// cloud's one id for it, and no row or payload is lost or changed. And
// a payment event whose answer is lost (a kill, a cut connection, a 500)
// while the pull brings the cloud's copy of its sale: each payment counts
// once.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <random>

#include "commands/sync/pull_rebase/rebase_rows.hpp"
#include "db/db_test_support.hpp"
#include "sync_outbox/outbox_selection.hpp"

extern char** environ;

namespace mq::testing {
namespace {

class PushKillTest : public RebaseFixture {
 protected:
  // The data folder's database, opened beside the child.
  std::filesystem::path database_file() const {
    return home().path() / "data" / "com.merquelia.desktop.offline" / "merquelia.db";
  }
  pid_t spawn_push() {
    std::vector<std::string> args = {MQ_HEADLESS_BIN, "invoke", "sync_pending_events"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // One value of the file, read on a connection of the test's own.
  std::int64_t file_count(const std::string& sql) {
    sqlite3* raw = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(database_file().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(raw, 5000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        value = sqlite3_column_int64(st, 0);
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(raw);
    return value;
  }
  void file_exec(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database_file().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(raw, 5000);
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  std::map<std::string, std::string> file_rows(const std::string& sql) {
    std::map<std::string, std::string> rows;
    sqlite3* raw = nullptr;
    sqlite3_open_v2(database_file().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      rows[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
          reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return rows;
  }
  static void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // Kills the child once `reached` holds, after `extra` more looks; a child
  // that ends first is only reaped.
  template <class F>
  static void kill_when(pid_t pid, F reached, int extra) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (!reached()) continue;
      for (int i = 0; i < extra && ::waitpid(pid, &status, WNOHANG) == 0; ++i) (void)reached();
      kill_and_reap(pid);
      return;
    }
  }
  static int reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs the push in the headless program and kills it once its request is
  // out, while the cloud holds the answer.
  void kill_while_the_cloud_holds() {
    const std::size_t before = cloud.requests().size();
    const pid_t pid = spawn_push();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(cloud.wait_for_requests(before + 1, std::chrono::seconds(60)));
    kill_and_reap(pid);
    cloud.release();
  }

  // How a push's answer is lost after the cloud committed its batch.
  enum class Road { Cut, Error, Kill };
  struct LostAnswer {
    const char* label;
    Road road;
  };
  static constexpr LostAnswer kLostAnswers[] = {{"a cut connection after the cloud commits", Road::Cut},
                                                {"a 500 after applying", Road::Error},
                                                {"a kill while the cloud holds the answer", Road::Kill}};
  // Every due event pushed; the cloud applies the batch and its answer is lost.
  void lose_the_answer(Road road) {
    if (road == Road::Kill) {
      end_program();
      cloud.hold_again();
      cloud.route("POST", "/push", [this](const RecordedRequest& request) {
        return FakeReply::json(200, model.answer(request.json())).held();
      });
      ASSERT_NO_FATAL_FAILURE(kill_while_the_cloud_holds());
      restart_program();
      return;
    }
    const FakeReply lost = road == Road::Cut ? FakeReply::status(200).hang_up() : FakeReply::status(500);
    cloud.route("POST", "/push", [this, lost](const RecordedRequest& request) {
      (void)model.answer(request.json());
      return lost;
    });
    (void)push_refused();
  }

  // One clients section of a pull, applied as the page applier applies it.
  void pull_clients(const json::Json& records) {
    auto guard = database().lock();
    const auto applied =
        pull_sync::apply_pulled_clients(guard.conn(), json::Json{{"clients", {{"created", records}}}}, kPushNow);
    ASSERT_TRUE(applied.ok()) << applied.error().message;
  }
  std::vector<std::string> held_clients() {
    return rows(database(), "SELECT remote_id FROM clients_pull_deferred ORDER BY remote_id");
  }
  std::vector<std::string> clients_named(const std::string& name) {
    return rows(database(), "SELECT local_id, COALESCE(remote_id, 'NULL') FROM clients_local WHERE name = '" + name +
                                "' ORDER BY remote_id IS NOT NULL, local_id");
  }
  std::string new_client(const std::string& name, const char* phone) {
    grant({"Customers_add"});  // made by a user who may
    const json::Json answer =
        ok("create_client", {{"request", {{"name", name}, {"phone", phone}, {"device_id", ""}}}});
    return answer["local_id"].get<std::string>();
  }

  // synced_sale with a return of 2.30 ("-r") that refunded `refunded` ("-p")
  // off its paid amount, its creation ("-ev") queued.
  void returned_sale(const std::string& id, std::int64_t remote, double refunded) {
    synced_sale(id, remote);
    const std::string ret = id + "-r";
    const std::string refund = id + "-p";
    add_return(ret.c_str(), 2.30, nullptr, "2026-05-01T10:00:00+00:00", kUser);
    exec(fmt::format("UPDATE sale_returns_local SET sale_local_id = '{}' WHERE local_id = '{}'", id, ret));
    add_refund(refund.c_str(), ret.c_str(), refunded, kCash, nullptr, "2026-05-01T10:00:00+00:00");
    exec(fmt::format("UPDATE payment_sale_returns_local SET sale_paid_taken = {} WHERE local_id = '{}'", refunded,
                     refund));
    exec(fmt::format("UPDATE sales SET paid_amount = {} WHERE local_id = '{}'", 10.0 - refunded, id));
    queue_row({.id = id + "-ev", .type = "sale_return.created", .entity = ret, .payload = R"({"sale_return":{}})"});
  }
  // A later payment of 5.05 through the command: its local id.
  std::string later_payment(const std::string& sale) {
    const json::Json id = ok("add_sale_payment", {{"saleLocalId", sale}, {"paymentMethodId", kCash}, {"amount", 5.05},
                                                  {"change", 0}});
    return id.is_string() ? id.get<std::string>() : "";
  }
  std::string event_of(const std::string& entity) {
    return text_of("SELECT event_id FROM sync_events WHERE local_entity_id = '" + entity + "'");
  }
  // The payment's origin as the cloud names it.
  json::Json origin_of(const std::string& payment) {
    const std::string event = event_of(payment);
    return {{"event_id", event}, {"local_entity_id", payment}, {"device_id", kDeviceId},
            {"payload_hash", "sha256:" + event_column(event, "payload_hash")}};
  }
  // Each sale's paid amount and its live payments' count and sum, as text.
  std::vector<std::string> books_of(const std::string& like) {
    return rows(database(),
                "SELECT s.local_id, printf('%.2f', s.paid_amount), COUNT(p.local_id), printf('%.2f', "
                "COALESCE(SUM(p.montant), 0)) FROM sales s LEFT JOIN payment_sales p ON p.sale_local_id = s.local_id "
                "AND p.deleted_at IS NULL WHERE s.local_id LIKE '" + like + "' GROUP BY s.local_id ORDER BY 1");
  }
  std::vector<std::string> held() {
    return rows(database(), "SELECT remote_id FROM sales_pull_deferred ORDER BY remote_id");
  }
  // Every due event pushed and answered by the model from now on.
  void settle() {
    exec("UPDATE sync_events SET next_retry_at = NULL WHERE status = 'pending'");
    serve_model();
    (void)pushed();
  }
};

TEST_F(PushKillTest, EveryEventAppliedOnceAfterKills) {
  constexpr int kClients = 30;
  for (int i = 0; i < kClients; ++i) {
    const std::string id = fmt::format("kc-{:02}", i);
    // Every other client has no document: all of those look alike to a pull.
    const std::string dni = i % 2 == 0 ? fmt::format("09{:08}", i) : "";
    add_client(id.c_str(), std::nullopt, "Cliente", dni.c_str());
    queue_row({.id = "ke-" + id, .type = "client.created", .entity = id,
               .payload = fmt::format(R"({{"client":{{"n":{},"total":1.50}}}})", i),
               .created_at = fmt::format("2026-05-01T10:00:{:02}+00:00", i)});
  }
  const auto stored_before = [&] {
    std::map<std::string, std::string> rows;
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT event_id, payload_hash || ' ' || payload_json FROM sync_events");
    while (st->step().value()) rows[st->text(0)] = st->text(1);
    return rows;
  }();
  // The cloud's copies of the clients it took, as a pull brings them.
  const auto copies = [&] {
    json::Json out = json::Json::array();
    const auto received = model.received();
    for (int i = 0; i < kClients; ++i) {
      const std::string event = fmt::format("ke-kc-{:02}", i);
      if (received.count(event) == 0) continue;
      out.push_back({{"id", model.remote_id_of(event)}, {"name", "Cliente"},
                     {"dni", i % 2 == 0 ? fmt::format("09{:08}", i) : ""}});
    }
    return out;
  };
  // After a killed run: "retry all", then a pull.
  const auto retry_all_and_pull = [&] {
    restart_program();
    (void)ok("retry_failed_sync_event", {{"eventId", ""}});
    pull_clients(copies());
    end_program();
  };
  end_program();

  std::mt19937 random(20260501);
  SCOPED_TRACE("seed 20260501");
  // While its request is out.
  for (int round = 0; round < 2; ++round) {
    cloud.hold_again();
    cloud.route("POST", "/push", [this](const RecordedRequest& request) {
      return FakeReply::json(200, model.answer(request.json())).held();
    });
    file_exec("UPDATE sync_events SET next_retry_at = NULL WHERE status = 'pending'");
    ASSERT_NO_FATAL_FAILURE(kill_while_the_cloud_holds());
    ASSERT_NO_FATAL_FAILURE(retry_all_and_pull());
  }
  // Once it has reserved its batch (while it sends), and while it confirms
  // the answer: each after a random number of further looks at the file.
  cloud.route("POST", "/push", [this](const RecordedRequest& request) {
    return FakeReply::json(200, model.answer(request.json()));
  });
  for (int round = 0; round < 4; ++round) {
    file_exec("UPDATE sync_events SET next_retry_at = NULL WHERE status = 'pending'");
    const std::int64_t applied = file_count("SELECT COUNT(*) FROM sync_events WHERE status = 'applied'");
    const pid_t pid = spawn_push();
    ASSERT_GT(pid, 0);
    const int extra = std::uniform_int_distribution<int>(0, 12)(random);
    if (round % 2 == 0) {
      kill_when(pid, [&] {
        return file_count("SELECT COUNT(*) FROM sync_events WHERE status = 'pending' AND next_retry_at IS NOT NULL") >
               0;
      }, extra);
    } else {
      kill_when(pid, [&] {
        return file_count("SELECT COUNT(*) FROM sync_events WHERE status = 'applied'") > applied;
      }, extra);
    }
    ASSERT_NO_FATAL_FAILURE(retry_all_and_pull());
  }
  // Drained by whole runs, each lease aged in the file first.
  for (int run = 0; run < 6 && file_count("SELECT COUNT(*) FROM sync_events WHERE status <> 'applied'") > 0; ++run) {
    file_exec("UPDATE sync_events SET next_retry_at = NULL WHERE status = 'pending'");
    const pid_t pid = spawn_push();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(reap(pid), 0);
  }
  // The pull once the queue is drained: the held copies land on their clients.
  ASSERT_NO_FATAL_FAILURE(retry_all_and_pull());
  EXPECT_EQ(file_count("SELECT COUNT(*) FROM clients_pull_deferred"), 0);
  EXPECT_EQ(file_count("SELECT COUNT(*) FROM clients_local WHERE local_id NOT LIKE 'kc-%'"), 0) << "no client doubled";

  // Two batches sent twice at least: once into the kills, once to be applied.
  EXPECT_GE(cloud.requests("POST", "/push").size(), 4u);
  EXPECT_EQ(file_count("SELECT COUNT(*) FROM sync_events"), kClients);
  EXPECT_EQ(file_count("SELECT COUNT(*) FROM sync_events WHERE status = 'applied'"), kClients);
  const auto stored_after = file_rows("SELECT event_id, payload_hash || ' ' || payload_json FROM sync_events");
  EXPECT_EQ(stored_after, stored_before);
  const auto event_ids = file_rows("SELECT event_id, remote_id FROM sync_events");
  const auto client_ids = file_rows("SELECT local_id, remote_id || ' ' || sync_status FROM clients_local WHERE "
                                    "local_id LIKE 'kc-%'");
  const auto mappings = file_rows("SELECT local_id, group_concat(remote_id) FROM remote_mappings WHERE entity_type "
                                  "= 'client' GROUP BY local_id");
  ASSERT_EQ(mappings.size(), static_cast<std::size_t>(kClients));
  for (int i = 0; i < kClients; ++i) {
    const std::string id = fmt::format("kc-{:02}", i);
    const std::string remote = std::to_string(model.remote_id_of("ke-" + id));
    EXPECT_EQ(event_ids.at("ke-" + id), remote) << id;
    EXPECT_EQ(client_ids.at(id), remote + " synced") << id;
    EXPECT_EQ(mappings.at(id), remote) << id;
    EXPECT_GE(model.received()["ke-" + id], 1) << id;
  }
}

// The later-payment road killed the same way, with a pull of the cloud's
// copies (naming no origin) after each killed run: once drained, each
// payment is counted once here, and the cloud got one event for each.
TEST_F(PushKillTest, EveryLaterPaymentCountedOnceAfterKillsAndPulls) {
  constexpr int kSales = 6;
  std::vector<std::string> events;
  for (int i = 0; i < kSales; ++i) {
    const std::string sale = fmt::format("kp-{}", i);
    synced_sale(sale, 900 + i);
    events.push_back(event_of(later_payment(sale)));
  }
  // The cloud's copy of each sale: the later payment once its event arrived.
  const auto copies = [&] {
    std::vector<json::Json> out;
    const auto received = model.received();
    for (int i = 0; i < kSales; ++i) {
      json::Json payments = json::Json::array({cloud_payment((900 + i) * 10, 10.0)});
      if (received.count(events[i]) != 0) payments.push_back(cloud_payment(model.remote_id_of(events[i]), 5.05));
      out.push_back(cloud_sale(900 + i, payments.size() == 2 ? 15.05 : 10.0, payments));
    }
    return out;
  };
  end_program();

  std::mt19937 random(20260502);
  SCOPED_TRACE("seed 20260502");
  for (int round = 0; round < 3; ++round) {
    file_exec("UPDATE sync_events SET next_retry_at = NULL WHERE status = 'pending'");
    const std::int64_t applied = file_count("SELECT COUNT(*) FROM sync_events WHERE status = 'applied'");
    cloud.hold_again();
    cloud.route("POST", "/push", [this, round](const RecordedRequest& request) {
      auto reply = FakeReply::json(200, model.answer(request.json()));
      return round == 0 ? reply.held() : reply;
    });
    if (round == 0) {
      ASSERT_NO_FATAL_FAILURE(kill_while_the_cloud_holds());
    } else {
      // Once its request is out, or once it has confirmed an answer, after a
      // random number of further looks.
      const std::size_t before = cloud.requests().size();
      const pid_t pid = spawn_push();
      ASSERT_GT(pid, 0);
      const int extra = std::uniform_int_distribution<int>(0, 12)(random);
      kill_when(pid, [&] {
        return round == 1 ? cloud.requests().size() > before
                          : file_count("SELECT COUNT(*) FROM sync_events WHERE status = 'applied'") > applied;
      }, extra);
    }
    restart_program();
    EXPECT_GE(pull_sales_page(copies()), 0);
    end_program();
  }
  for (int run = 0; run < 4 && file_count("SELECT COUNT(*) FROM sync_events WHERE status <> 'applied'") > 0; ++run) {
    file_exec("UPDATE sync_events SET next_retry_at = NULL WHERE status = 'pending'");
    const pid_t pid = spawn_push();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(reap(pid), 0);
  }
  restart_program();
  EXPECT_EQ(pull_sales_page(copies()), kSales);

  EXPECT_TRUE(held().empty());
  const auto received = model.received();
  for (int i = 0; i < kSales; ++i) {
    const std::string sale = fmt::format("kp-{}", i);
    EXPECT_EQ(books_of(sale), std::vector<std::string>{sale + "|15.05|2|15.05"});
    EXPECT_EQ(event_column(events[i], "status") + " " + event_column(events[i], "remote_id"),
              "applied " + std::to_string(model.remote_id_of(events[i])));
    EXPECT_EQ(received.count(events[i]), 1u) << events[i];
  }
  EXPECT_EQ(received.size(), static_cast<std::size_t>(kSales)) << "no other event reached the cloud";
  EXPECT_EQ(count("sync_events", "1"), kSales);
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM (SELECT remote_id FROM payment_sales GROUP BY remote_id HAVING COUNT(*) > "
                    "1)"),
            "0");
}

// A payment event the cloud applied whose answer never came, and the pull
// bringing the sale's copy before the answer does: the pulled sale waits
// until the push settles, unless its payment names its origin. Four sales per
// road: a later payment of 5.05 whose copy names no origin, one whose copy
// does, an edit of 10.00 to 7.50 and a deletion of a 4.00, all in one batch.
TEST_F(PushKillTest, APaymentWhoseAnswerIsLostCountsOnceWhenThePullComesFirst) {
  std::int64_t remote = 700;
  for (const auto& r : kLostAnswers) {
    SCOPED_TRACE(r.label);
    const std::string tag = "lp" + std::to_string(remote) + "-";
    const std::int64_t bare = ++remote, named = ++remote, edited = ++remote, deleted = ++remote;
    synced_sale(tag + "a", bare);
    synced_sale(tag + "b", named);
    synced_sale(tag + "c", edited);
    synced_sale(tag + "d", deleted);
    const std::string pay_a = later_payment(tag + "a"), pay_b = later_payment(tag + "b");
    const std::string c0 = tag + "c-p0", d1 = tag + "d-p1";
    exec("UPDATE payment_sales SET montant = 7.5 WHERE local_id = '" + c0 + "'");
    exec("UPDATE sales SET paid_amount = 7.5 WHERE local_id = '" + tag + "c'");
    queue_row({.id = tag + "edit", .type = "payment.updated", .entity = c0,
               .payload = R"({"payment":{"before":{"montant":10.0},"changes":{"montant":7.5}}})",
               .created_at = "2026-05-01T11:00:00+00:00"});
    add_payment({d1.c_str(), (tag + "d").c_str(), kCash, 4.0, nullptr, "2026-05-01T09:00:00+00:00", kUser,
                 "2026-05-01T10:30:00+00:00"});
    exec(fmt::format("UPDATE payment_sales SET remote_id = {}, sync_status = 'synced' WHERE local_id = '{}'",
                     deleted * 10 + 1, d1));
    queue_row({.id = tag + "del", .type = "payment.deleted", .entity = d1,
               .payload = R"({"payment":{"before":{"montant":4.0}}})", .created_at = "2026-05-01T11:00:01+00:00"});
    const auto books = books_of(tag + "%");
    ASSERT_EQ(books, (std::vector<std::string>{tag + "a|15.05|2|15.05", tag + "b|15.05|2|15.05",
                                               tag + "c|7.50|1|7.50", tag + "d|10.00|1|10.00"}));

    // The cloud applies the batch; its answer is lost.
    ASSERT_NO_FATAL_FAILURE(lose_the_answer(r.road));
    ASSERT_EQ(model.received().count(event_of(pay_a)), 1u);

    const std::int64_t id_a = model.remote_id_of(event_of(pay_a)), id_b = model.remote_id_of(event_of(pay_b));
    json::Json with_origin = cloud_payment(id_b, 5.05);
    with_origin["sync_origin"] = origin_of(pay_b);
    const std::vector<json::Json> copies = {
        cloud_sale(bare, 15.05, json::Json::array({cloud_payment(bare * 10, 10.0), cloud_payment(id_a, 5.05)})),
        cloud_sale(named, 15.05, json::Json::array({cloud_payment(named * 10, 10.0), with_origin})),
        cloud_sale(edited, 7.5, json::Json::array({cloud_payment(edited * 10, 7.5)})),
        cloud_sale(deleted, 10.0, json::Json::array({cloud_payment(deleted * 10, 10.0)}),
                   json::Json::array({deleted * 10 + 1}))};
    EXPECT_EQ(pull_sales_page(copies), 1) << "only the copy that names its payment's origin";
    EXPECT_EQ(books_of(tag + "%"), books);
    EXPECT_EQ(held(), (std::vector<std::string>{std::to_string(bare), std::to_string(edited),
                                                std::to_string(deleted)}));
    EXPECT_EQ(text_of("SELECT remote_id FROM payment_sales WHERE local_id = '" + pay_b + "'"), std::to_string(id_b));

    // The late answer, then the pull again: every payment once.
    settle();
    EXPECT_EQ(pull_sales_page(copies), 3 + 4) << "the three held back, then the page";
    EXPECT_EQ(books_of(tag + "%"), books);
    EXPECT_TRUE(held().empty());
    EXPECT_EQ(text_of("SELECT remote_id FROM payment_sales WHERE local_id = '" + pay_a + "'"), std::to_string(id_a));
    EXPECT_EQ(text_of("SELECT COUNT(*) FROM sync_events WHERE status <> 'applied'"), "0");
  }
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM (SELECT remote_id FROM payment_sales GROUP BY remote_id HAVING COUNT(*) > "
                    "1)"),
            "0");
}

// A payment the cloud knows under an id another local payment holds already
// (a pull an older version ran took the cloud's copy in): the answer is set
// aside with the pair named, and neither payment changes.
TEST_F(PushKillTest, AnAnswerNeverGivesAPaymentAnIdAnotherHolds) {
  synced_sale("twin", 810);
  const std::string pay = later_payment("twin");
  const std::int64_t id = model.remote_id_of(event_of(pay));
  add_payment({"remote-pay-twin", "twin", kCash, 5.05, nullptr, "2026-05-01T09:00:00+00:00", kUser});
  exec(fmt::format("UPDATE payment_sales SET remote_id = {} WHERE local_id = 'remote-pay-twin'", id));
  serve_model();
  const json::Json outcomes = pushed();
  ASSERT_EQ(outcomes.size(), 1u) << outcomes.dump();
  const std::string conflict = fmt::format(
      "La nube identificó este abono con el ID remoto {}, que ya tiene el abono local remote-pay-twin; se conserva "
      "para conciliación.",
      id);
  EXPECT_EQ(outcomes[0]["status"], "failed_permanent");
  EXPECT_EQ(outcomes[0]["error"], conflict);
  EXPECT_EQ(event_column(event_of(pay), "status") + " " + event_column(event_of(pay), "error_message"),
            "failed_permanent " + conflict);
  EXPECT_EQ(text_of("SELECT COALESCE(remote_id, 'NULL') FROM payment_sales WHERE local_id = '" + pay + "'"), "NULL");
  EXPECT_EQ(count("remote_mappings", "entity_type = 'payment'"), 0);
}

// A client made here with a name and phone only whose answer is lost, then
// the pull bringing the cloud's copy first, then "retry all": the copy waits
// for the answer, then lands on the client: one client, with the cloud's one
// id, and its event applied once.
TEST_F(PushKillTest, AClientWithoutADocumentWhoseAnswerIsLostStaysOneClient) {
  int n = 0;
  for (const auto& r : kLostAnswers) {
    SCOPED_TRACE(r.label);
    const std::string name = fmt::format("Cliente sin cédula {}", ++n);
    const std::string id = new_client(name, "0991234567");
    // Another till's namesake with another phone is a client of its own.
    const std::string other = new_client(name + " bis", "0991234567");
    exec("DELETE FROM sync_events WHERE local_entity_id = '" + other + "'");
    ASSERT_NO_FATAL_FAILURE(lose_the_answer(r.road));
    const std::string event = event_of(id);
    ASSERT_EQ(model.received().count(event), 1u);
    const std::int64_t remote = model.remote_id_of(event);
    const json::Json copy = {{"id", remote}, {"name", name}, {"phone", "0991234567"}, {"dni", ""}};
    const std::vector<std::string> one{id + "|" + std::to_string(remote)};

    // The copy waits for the answer; "retry all" does not make it forget.
    ASSERT_NO_FATAL_FAILURE(pull_clients(json::Json::array({copy})));
    EXPECT_EQ(clients_named(name), std::vector<std::string>{id + "|NULL"});
    (void)ok("retry_failed_sync_event", {{"eventId", ""}});
    ASSERT_NO_FATAL_FAILURE(pull_clients(json::Json::array()));
    EXPECT_EQ(held_clients(), std::vector<std::string>{std::to_string(remote)});

    settle();
    EXPECT_EQ(event_column(event, "status") + " " + event_column(event, "remote_id"),
              "applied " + std::to_string(remote));
    ASSERT_NO_FATAL_FAILURE(pull_clients(json::Json::array()));
    EXPECT_TRUE(held_clients().empty());
    EXPECT_EQ(clients_named(name), one);
    ASSERT_NO_FATAL_FAILURE(pull_clients(json::Json::array({copy})));
    EXPECT_EQ(clients_named(name), one);
    EXPECT_EQ(clients_named(name + " bis"), std::vector<std::string>{other + "|NULL"});
  }
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM sync_events WHERE status <> 'applied'"), "0");
}

// A client created here whose push answer is lost, then corrected here (a
// name, a phone, a document's number) while the correction waits behind the
// creation: the cloud's copy of the creation is this client, never a second
// one, and once the answer comes the correction goes out and stands.
TEST_F(PushKillTest, AClientCorrectedWhileItsAnswerIsLostStaysOneClient) {
  grant({"Customers_add", "Customers_edit"});
  struct Correction {
    const char* label;
    const char* dni;
    json::Json changes;
  };
  const Correction corrections[] = {
      {"a name, without a document", "", {{"name", "Rosa Corregida"}}},
      {"a phone, without a document", "", {{"phone", "0997777777"}}},
      {"a document's number", "0912345675", {{"dni", "1700034067"}}},
  };
  int n = 0;
  for (const auto& fix : corrections) {
    SCOPED_TRACE(fix.label);
    const std::string name = fmt::format("Rosa {}", ++n);
    json::Json created{{"name", name}, {"phone", "0991234567"}, {"dni", fix.dni}, {"device_id", ""}};
    const std::string id = ok("create_client", {{"request", created}})["local_id"].get<std::string>();
    ASSERT_NO_FATAL_FAILURE(lose_the_answer(Road::Error));
    const std::string event = event_of(id);
    const std::int64_t remote = model.remote_id_of(event);
    json::Json corrected{{"local_id", id}, {"name", name}, {"phone", "0991234567"}, {"dni", fix.dni}, {"device_id", ""}};
    corrected.update(fix.changes);
    (void)ok("update_client", {{"request", corrected}});
    const json::Json copy = {{"id", remote}, {"name", name}, {"phone", "0991234567"}, {"dni", fix.dni}};
    const auto ours = [&] {
      return rows(database(), "SELECT local_id || '|' || COALESCE(remote_id, 'NULL') || '|' || name || '|' || "
                              "COALESCE(phone, '') || '|' || COALESCE(dni, '') FROM clients_local WHERE local_id = '" +
                                  id + "' OR remote_id = " + std::to_string(remote));
    };
    const std::string as_corrected = corrected["name"].get<std::string>() + "|" +
                                     corrected["phone"].get<std::string>() + "|" + corrected["dni"].get<std::string>();

    ASSERT_NO_FATAL_FAILURE(pull_clients(json::Json::array({copy})));
    EXPECT_EQ(ours().size(), 1u) << ours().front();
    settle();  // the creation, then the correction behind it
    settle();
    EXPECT_EQ(rows(database(), "SELECT type, status FROM sync_events WHERE local_entity_id = '" + id + "' ORDER BY rowid"),
              (std::vector<std::string>{"client.created|applied", "client.updated|applied"}));
    ASSERT_NO_FATAL_FAILURE(pull_clients(json::Json::array()));
    EXPECT_EQ(ours(), std::vector<std::string>{id + "|" + std::to_string(remote) + "|" + as_corrected});
  }
}

// A client whose push never went out is not the cloud's copy of anything:
// a namesake the pull brings is a client of its own, at once.
TEST_F(PushKillTest, AClientNeverSentIsNotTakenForACloudNamesake) {
  const std::string id = new_client("Ana Sin Cédula", "0990000000");
  ASSERT_NO_FATAL_FAILURE(
      pull_clients(json::Json::array({{{"id", 4444}, {"name", "Ana Sin Cédula"}, {"phone", "0990000000"}}})));
  EXPECT_EQ(clients_named("Ana Sin Cédula"), (std::vector<std::string>{id + "|NULL", "client-4444|4444"}));
}

// A client's answer naming an id another local client holds (a pull an older
// version ran took the cloud's copy in), or one the client itself no longer
// matches: the answer is set aside with the pair named, never sent again.
TEST_F(PushKillTest, AClientsAnswerNeverGivesAnIdAnotherHolds) {
  const struct {
    const char* label;
    std::function<std::string(const std::string&, std::int64_t)> arrange;  // SQL
    std::function<std::string(const std::string&, std::int64_t)> sentence;
  } cases[] = {
      {"another local client holds it",
       [](const std::string&, std::int64_t remote) {
         return fmt::format("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, phone, sync_status, "
                            "updated_at) VALUES ('client-{0}', {0}, 1, 'Copia', '0991112222', 'synced', 'x')",
                            remote);
       },
       [](const std::string&, std::int64_t remote) {
         return fmt::format("La nube identificó este cliente con el ID remoto {0}, que ya tiene el cliente local "
                            "client-{0}; se conserva para conciliación.",
                            remote);
       }},
      {"the client is tied to another cloud client",
       [](const std::string& id, std::int64_t) {
         return "UPDATE clients_local SET remote_id = 4321 WHERE local_id = '" + id + "'";
       },
       [](const std::string& id, std::int64_t remote) {
         return fmt::format("La nube identificó este cliente con el ID remoto {}, pero el cliente local {} ya tiene "
                            "el ID remoto 4321; se conserva para conciliación.",
                            remote, id);
       }},
  };
  serve_model();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = new_client(fmt::format("Doble {}", ++n), "0991112222");
    const std::string event = event_of(id);
    const std::int64_t remote = model.remote_id_of(event);
    exec(c.arrange(id, remote));
    const std::string before = text_of("SELECT group_concat(local_id || ':' || COALESCE(remote_id, 'NULL'), ' ') "
                                       "FROM clients_local");
    const json::Json outcomes = pushed();
    ASSERT_EQ(outcomes.size(), 1u) << outcomes.dump();
    const std::string conflict = c.sentence(id, remote);
    EXPECT_EQ(outcomes[0]["status"], "failed_permanent");
    EXPECT_EQ(outcomes[0]["error"], conflict);
    EXPECT_EQ(event_column(event, "status") + " " + event_column(event, "error_message"),
              "failed_permanent " + conflict);
    EXPECT_EQ(text_of("SELECT group_concat(local_id || ':' || COALESCE(remote_id, 'NULL'), ' ') FROM clients_local"),
              before);
    exec("UPDATE sync_events SET next_retry_at = NULL");
    EXPECT_EQ(pushed().size(), 0u) << "never sent again";
  }
}

// A sale whose answer is lost, then "retry all" (which zeroes the attempts
// and the retry time), then the pull bringing the cloud's copy: the copy
// waits, and once the answer comes lands on the sale itself.
TEST_F(PushKillTest, ASaleWhoseAnswerIsLostStaysOneAfterRetryAll) {
  int n = 0;
  for (const auto& r : kLostAnswers) {
    SCOPED_TRACE(r.label);
    const std::string sale = fmt::format("ra-{}", ++n);
    const double total = 10.0 + n;
    add_sale(sale.c_str(), kUser, "2026-05-01T09:00:00+00:00", total);
    queue_row({.id = "ev-" + sale, .type = "sale.created", .entity = sale, .payload = R"({"sale":{}})"});
    ASSERT_NO_FATAL_FAILURE(lose_the_answer(r.road));
    ASSERT_EQ(model.received().count("ev-" + sale), 1u);

    (void)ok("retry_failed_sync_event", {{"eventId", ""}});
    ASSERT_EQ(event_column("ev-" + sale, "attempts") + " " + event_column("ev-" + sale, "next_retry_at"), "0 NULL");
    const std::int64_t remote = model.remote_id_of("ev-" + sale);
    const json::Json copy = {{"remote_id", remote},          {"grand_total", total},
                             {"paid_amount", 0.0},           {"payment_statut", "unpaid"},
                             {"details", json::Json::array()}, {"payments", json::Json::array()},
                             {"deleted_payment_ids", json::Json::array()}};
    EXPECT_EQ(pull_sales_page({copy}), 0);
    EXPECT_EQ(held(), std::vector<std::string>{std::to_string(remote)});

    settle();
    EXPECT_EQ(pull_sales_page({copy}), 2) << "the one held back, then the page";
    EXPECT_TRUE(held().empty());
    EXPECT_EQ(rows(database(), fmt::format("SELECT local_id, remote_id FROM sales WHERE grand_total = {}", total)),
              std::vector<std::string>{sale + "|" + std::to_string(remote)});
  }
}

// A return's refund still unpushed when the pull sends its sale again: the
// cloud's paid amount cannot hold it, so the till's figure stays. Once the
// return went out and its answer is lost, the sale waits; after the answer
// the cloud's figure, which holds the refund now, is taken as it is.
TEST_F(PushKillTest, AnUnsentRefundStaysInThePaidAmountAPullBrings) {
  returned_sale("rf", 820, 2.30);
  const std::vector<std::string> books{"rf|7.70|1|10.00"};
  ASSERT_EQ(books_of("rf"), books);
  const json::Json paid = json::Json::array({cloud_payment(8200, 10.0)});

  EXPECT_EQ(pull_sales_page({cloud_sale(820, 10.0, paid)}), 1);
  EXPECT_EQ(books_of("rf"), books);

  ASSERT_NO_FATAL_FAILURE(lose_the_answer(Road::Error));
  ASSERT_EQ(model.received().count("rf-ev"), 1u);
  EXPECT_EQ(pull_sales_page({cloud_sale(820, 7.7, paid)}), 0);
  EXPECT_EQ(held(), std::vector<std::string>{"820"});
  EXPECT_EQ(books_of("rf"), books);

  settle();
  EXPECT_EQ(event_column("rf-ev", "status"), "applied");
  EXPECT_EQ(pull_sales_page({cloud_sale(820, 7.7, paid)}), 2);
  EXPECT_TRUE(held().empty());
  EXPECT_EQ(books_of("rf"), books);
}

// A refund added to a return after the return was pushed, then removed: each
// rides on a revision of the return that names it, and until the cloud takes
// that revision a pull keeps the till's figure; once taken, the cloud's figure
// is the till's.
TEST_F(PushKillTest, ARefundAddedOrRemovedAfterItsReturnWentOutReachesTheCloud) {
  returned_sale("rl", 840, 1.00);
  settle();
  ASSERT_EQ(event_column("rl-ev", "status"), "applied");
  grant({"Sale_Returns_add", "Sale_Returns_delete"});
  const json::Json paid = json::Json::array({cloud_payment(8400, 10.0)});
  const auto revisions = [this](const char* action) {
    return rows(database(), std::string("SELECT status FROM sync_events WHERE type = 'sale_return.sri_updated' AND "
                                        "local_entity_id = 'rl-r' AND json_extract(payload_json, '$.refund.action') = '") +
                                action + "'");
  };

  const json::Json refund = ok("add_sale_return_payment",
                               {{"request", {{"sale_return_local_id", "rl-r"}, {"payment_method_id", kCash},
                                             {"amount", 1.30}}}});
  const std::string refund_id = refund["local_id"].get<std::string>();
  EXPECT_EQ(revisions("created"), std::vector<std::string>{"pending"});
  EXPECT_EQ(text_of("SELECT printf('%.2f', paid_amount) FROM sales WHERE local_id = 'rl'"), "7.70");
  EXPECT_EQ(pull_sales_page({cloud_sale(840, 9.0, paid)}), 1);
  EXPECT_EQ(text_of("SELECT printf('%.2f', paid_amount) FROM sales WHERE local_id = 'rl'"), "7.70")
      << "the cloud's 9.00 with the refund it has not taken";
  settle();
  EXPECT_EQ(revisions("created"), std::vector<std::string>{"applied"});
  EXPECT_EQ(pull_sales_page({cloud_sale(840, 7.7, paid)}), 1);
  EXPECT_EQ(text_of("SELECT printf('%.2f', paid_amount) FROM sales WHERE local_id = 'rl'"), "7.70");

  (void)ok("delete_sale_return_payment", {{"paymentLocalId", refund_id}});
  EXPECT_EQ(revisions("deleted"), std::vector<std::string>{"pending"});
  EXPECT_EQ(pull_sales_page({cloud_sale(840, 7.7, paid)}), 1);
  EXPECT_EQ(text_of("SELECT printf('%.2f', paid_amount) FROM sales WHERE local_id = 'rl'"), "9.00")
      << "the cloud's 7.70 with the refund it still books given back";
  settle();
  EXPECT_EQ(pull_sales_page({cloud_sale(840, 9.0, paid)}), 1);
  EXPECT_EQ(text_of("SELECT printf('%.2f', paid_amount) FROM sales WHERE local_id = 'rl'"), "9.00");
}

// A sale deleted here while its push went out and the answer was lost: the
// cloud may hold it, so the deletion is sent after it, the sale's row stays
// deleted, and the cloud's copy never comes back live.
TEST_F(PushKillTest, ASaleDeletedWhileItsAnswerIsLostStaysDeleted) {
  grant({"Sales_delete"});
  add_sale("dl", kUser, "2026-05-01T09:00:00+00:00", 30.0);
  add_payment({"dl-p", "dl", kCash, 10.0, nullptr, "2026-05-01T09:00:00+00:00", kUser});
  queue_row({.id = "ev-dl", .type = "sale.created", .entity = "dl", .payload = R"({"sale":{}})"});
  ASSERT_NO_FATAL_FAILURE(lose_the_answer(Road::Error));
  const std::int64_t remote = model.remote_id_of("ev-dl");

  EXPECT_EQ(ok("delete_sales", {{"localIds", {"dl"}}}), json::Json(1));
  EXPECT_EQ(rows(database(), "SELECT type, status FROM sync_events WHERE local_entity_id = 'dl' ORDER BY rowid"),
            (std::vector<std::string>{"sale.created|pending", "sale.cancelled|pending"}));
  const json::Json copy = cloud_sale(remote, 10.0, json::Json::array({cloud_payment(remote * 10, 10.0)}));
  EXPECT_EQ(pull_sales_page({copy}), 0);
  settle();
  EXPECT_EQ(rows(database(), "SELECT type, status FROM sync_events WHERE local_entity_id = 'dl' ORDER BY rowid"),
            (std::vector<std::string>{"sale.created|applied", "sale.cancelled|applied"}));
  (void)pull_sales_page({copy});
  EXPECT_EQ(rows(database(), "SELECT local_id, deleted_at IS NOT NULL FROM sales WHERE remote_id = " +
                                 std::to_string(remote) + " OR local_id = 'dl'"),
            std::vector<std::string>{"dl|1"});
}

// Every row of the rebase table run on a pulled record, its push's answer
// lost each of the ways in turn (a cut connection, a 500, a kill), then
// "retry all" and a pull of the cloud's record unchanged: the change stands,
// and once the queue is drained each event it wrote was applied once, with
// the cloud's one id for it. The cloud keeps the books of its payments, so
// a correction of one the pull re-keyed must name it by the cloud's id.
TEST_F(PushKillTest, EveryChangeOfAPulledRecordStandsThroughALostAnswer) {
  model.keep_payment_books();
  std::int64_t id = 1900;
  std::size_t lost = 0;
  for (const auto& row : rebase::rebase_rows()) {
    SCOPED_TRACE(row.command);
    ++id;
    const std::string last_event = rebase::run_on_pulled_record(*this, row, id);
    ASSERT_FALSE(HasFatalFailure());
    // The events a push sends; a kind kept here has none.
    std::string pushable;
    for (const std::string_view type : sync_outbox::kPushableTypes) {
      pushable += (pushable.empty() ? "'" : ", '") + std::string(type) + "'";
    }
    const auto written = rows(database(), "SELECT event_id FROM sync_events WHERE rowid > " + last_event +
                                              " AND type IN (" + pushable + ")");
    if (!written.empty()) {
      const LostAnswer& road = kLostAnswers[lost++ % std::size(kLostAnswers)];
      SCOPED_TRACE(road.label);
      ASSERT_NO_FATAL_FAILURE(lose_the_answer(road.road));
      (void)ok("retry_failed_sync_event", {{"eventId", ""}});
    }
    ASSERT_NO_FATAL_FAILURE(pull(row.over, id, false));
    EXPECT_EQ(row.read(*this, id), rebase::for_record(row.made, id)) << "the cloud's record unchanged, the answer lost";
    settle();
    for (const auto& event : written) {
      EXPECT_EQ(event_column(event, "status") + " " + event_column(event, "remote_id"),
                "applied " + std::to_string(model.remote_id_of(event)))
          << "applied once, with the cloud's one id for it";
    }
  }
  EXPECT_GE(lost, std::size(kLostAnswers)) << "every road taken";
}

// A later payment that never went out cannot be in the cloud's copy of its
// sale: another till's payment of the same amount there does not hold the
// sale back, and both count.
TEST_F(PushKillTest, APaymentNeverSentHoldsNoSaleForAnotherTillsOfTheSameAmount) {
  synced_sale("ns", 830);
  (void)later_payment("ns");
  const json::Json copy =
      cloud_sale(830, 15.05, json::Json::array({cloud_payment(8300, 10.0), cloud_payment(8301, 5.05)}));
  EXPECT_EQ(pull_sales_page({copy}), 1);
  EXPECT_TRUE(held().empty());
  EXPECT_EQ(books_of("ns"), std::vector<std::string>{"ns|20.10|3|20.10"});
}

// The sale's own payment, sent inside it, corrected here before the cloud
// named it by the id the shop sent: which of the cloud's payments it is is
// never guessed by amount, so the sale waits; named, the correction stands
// over the cloud's copy.
TEST_F(PushKillTest, ASalesOwnPaymentCorrectedBeforeTheCloudNamesItWaitsForTheName) {
  synced_sale("oc", 850);
  exec("UPDATE payment_sales SET remote_id = NULL WHERE local_id = 'oc-p0'");
  (void)ok("update_sale_payment",
           {{"request", {{"payment_local_id", "oc-p0"}, {"payment_method_id", kCash}, {"amount", 6}}}});
  const std::vector<std::string> books{"oc|6.00|1|6.00"};
  ASSERT_EQ(books_of("oc"), books);
  EXPECT_EQ(pull_sales_page({cloud_sale(850, 10.0, json::Json::array({cloud_payment(8500, 10.0)}))}), 0);
  EXPECT_EQ(held(), std::vector<std::string>{"850"});
  EXPECT_EQ(books_of("oc"), books);

  json::Json named = cloud_payment(8500, 10.0);
  named["local_id"] = "oc-p0";
  EXPECT_GE(pull_sales_page({cloud_sale(850, 10.0, json::Json::array({named}))}), 1);
  EXPECT_TRUE(held().empty());
  EXPECT_EQ(books_of("oc"), books);
  EXPECT_EQ(text_of("SELECT remote_id FROM payment_sales WHERE local_id = 'oc-p0'"), "8500");
}

}  // namespace
}  // namespace mq::testing
