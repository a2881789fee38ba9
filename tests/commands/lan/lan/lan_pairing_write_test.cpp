// The server's side of a pairing when its database fails: every step of it
// failing in turn (reads included) is refused as a failed save, never as a
// wrong code, and leaves no terminal behind.
#include <gtest/gtest.h>

#include <string>

#include "commands/lan/lan/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/write_faults.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

// Measures how many database steps one clean pairing takes, then repeats the pairing once for each
// of them with the fault armed at step n, first for that step alone and then from it onwards. Each
// round empties lan_terminals and asks for the code again, so a terminal found afterwards can only
// come from that round. Faults are armed on the locked connection, and the lock is let go before
// store_pairing runs on the same database.
class LanPairingWriteTest : public AppFixture {
 protected:
  std::string shown_code() {
    const auto answer = call("lan_get_pairing_code");
    EXPECT_TRUE(answer.ok) << answer.json;
    return json::Json::parse(answer.json).get<std::string>();
  }
  std::vector<std::string> terminals() { return table_dump(database(), {"lan_terminals"}); }
};

TEST_F(LanPairingWriteTest, AFailedStepIsAFailedSaveNeverAWrongCode) {
  lan::PairRequest request{shown_code(), "terminal-1", "Caja 2"};
  db::WriteFaults counted{.reads = true};
  {
    auto guard = database().lock();
    db::arm_write_faults(&guard.conn(), &counted);
  }
  const auto clean = lan::store_pairing(database(), request);
  db::arm_write_faults(nullptr, nullptr);
  ASSERT_TRUE(clean.ok() && clean->has_value());
  // The count sets the loop's upper bound, so a count near 0 would let the test pass having tried
  // next to nothing.
  ASSERT_GT(counted.writes, 3);
  for (const bool stays : {false, true}) {
    for (int n = 1; n <= counted.writes; ++n) {
      SCOPED_TRACE((stays ? "desde el paso " : "paso ") + std::to_string(n));
      {
        auto guard = database().lock();
        ASSERT_TRUE(guard.conn().exec("DELETE FROM lan_terminals").ok());
      }
      request.pairing_code = shown_code();
      db::WriteFaults faults{.fail_at = n, .stays = stays, .reads = true};
      {
        auto guard = database().lock();
        db::arm_write_faults(&guard.conn(), &faults);
      }
      const auto stored = lan::store_pairing(database(), request);
      // Disarmed before terminals() reads the same database, or a lasting fault would hit that
      // read too.
      db::arm_write_faults(nullptr, nullptr);
      // An answer that is ok but empty means a wrong code, an error means a failed save, and an ok
      // answer with a value means the terminal was paired despite the fault.
      ASSERT_FALSE(stored.ok() && !stored->has_value()) << "tomado por un código incorrecto: " << faults.failed_sql;
      if (stored.ok()) continue;
      EXPECT_EQ(stored.error().message, "El servidor no pudo guardar la vinculación; inténtalo de nuevo en un momento");
      EXPECT_TRUE(terminals().empty()) << faults.failed_sql;
    }
  }
}

}  // namespace
}  // namespace mq::testing
