/*
 * Checks the zone kept for the whole process: what is stored, by zone pointer or by name, is what
 * the next read returns, and null stands for the default zone. One test runs readers against a
 * writer to show that a read gives one of the stored zones and nothing else. As the tests share
 * that one cache, the fixture puts it back to the default after each.
 */
#include "datetime/zone_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "datetime/zone.hpp"

namespace mq::datetime {
namespace {

class ZoneCache : public ::testing::Test {
 protected:
  // Without this, a zone stored by one test would still be there for the next one in the same
  // process.
  void TearDown() override { store_cached_zone(nullptr); }
};

TEST_F(ZoneCache, HoldsTheStoredZoneAndNullMeansTheDefault) {
  store_cached_zone(nullptr);
  EXPECT_EQ(cached_zone(), default_zone());
  store_cached_zone(date::locate_zone("Asia/Tokyo"));
  EXPECT_EQ(cached_zone()->name(), "Asia/Tokyo");
  store_cached_zone(date::locate_zone("America/Bogota"));
  EXPECT_EQ(cached_zone()->name(), "America/Bogota");
  store_cached_zone(nullptr);
  EXPECT_EQ(cached_zone()->name(), "America/Guayaquil");
}

// A name is looked up when the zone is read, as zone_or_default reads it;
// the last store wins, by name or by zone.
TEST_F(ZoneCache, AStoredNameIsTheZoneOfThatNameOrTheDefault) {
  struct Case {
    const char* name;
    const char* zone;
  };
  // Blanks around a name are trimmed; an empty or unknown name gives the default zone instead of
  // an error.
  const Case cases[] = {
      {"Asia/Tokyo", "Asia/Tokyo"},
      {"  America/Bogota ", "America/Bogota"},
      {"", "America/Guayaquil"},
      {"Nowhere/Unknown", "America/Guayaquil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_cached_zone_name(c.name);
    EXPECT_EQ(cached_zone()->name(), c.zone);
    // Read a second time on purpose: the first read does the lookup, and later ones must agree
    // with it.
    EXPECT_EQ(cached_zone()->name(), c.zone);
  }
  // Both orders are tried, so neither kind of store can hide a later one of the other kind.
  store_cached_zone_name("Asia/Tokyo");
  store_cached_zone(date::locate_zone("America/Bogota"));
  EXPECT_EQ(cached_zone()->name(), "America/Bogota");
  store_cached_zone(date::locate_zone("America/Bogota"));
  store_cached_zone_name("Asia/Tokyo");
  EXPECT_EQ(cached_zone()->name(), "Asia/Tokyo");
}

TEST_F(ZoneCache, ReadersSeeOnlyWholeStoredZonesWhileAWriterStores) {
  const date::time_zone* tokyo = date::locate_zone("Asia/Tokyo");
  const date::time_zone* bogota = date::locate_zone("America/Bogota");
  // Stored before the readers start, so the default zone can't be counted as a stray.
  store_cached_zone(tokyo);
  std::atomic<bool> stop{false};
  std::atomic<int> strays{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const date::time_zone* z = cached_zone();
        if (z != tokyo && z != bogota) ++strays;
      }
    });
  }
  for (int i = 0; i < 5000; ++i) store_cached_zone(i % 2 ? tokyo : bogota);
  stop = true;
  // Joined before strays is checked, so no reader can still add to it.
  for (auto& t : readers) t.join();
  EXPECT_EQ(strays.load(), 0);
  // The loop ends at i = 4999, which is odd and so stores tokyo.
  EXPECT_EQ(cached_zone(), tokyo);  // the last store
}

}  // namespace
}  // namespace mq::datetime
