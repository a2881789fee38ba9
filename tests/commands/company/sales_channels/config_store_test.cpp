// The sales-channel configuration store: newer records only, the
// per-warehouse mode kept, pending changes frozen until their warehouse moves
// past them, and the copy answered to its readers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/company/bootstrap/bootstrap_test_support.hpp"
#include "commands/company/sales_channels/operations.hpp"
#include "commands/company/sales_channels/sales_channels.hpp"
#include "core/db/conn.hpp"
#include "core/json/writer.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Signs in and calls the store functions directly on the connection instead of through a command.
// Each helper takes and drops the database lock itself, so a test can chain them without holding a
// guard.
class SalesChannelStoreTest : public BootstrapImportFixture {
 protected:
  void SetUp() override {
    BootstrapImportFixture::SetUp();
    ASSERT_TRUE(sign_in().ok);  // company 9
    // load() answers this value as local_device_id.
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'equipo-1', 'x')");
  }

  // The timestamp is fixed and stored_rows() leaves updated_at out, so the expected rows depend on
  // the record alone.
  Result<void> save(const Json& record) {
    auto guard = database().lock();
    return sales_channels::save_sales_channels_config(RequestCtx::local(), guard.conn(), record, "2026-01-01T00:00:00Z");
  }
  // A failed load fails the test here and then looks like an absent record, so a test that expects
  // the failure has to call the store function itself.
  std::optional<Json> load() {
    auto guard = database().lock();
    auto loaded = sales_channels::load_sales_channels_config(RequestCtx::local(), guard.conn());
    EXPECT_TRUE(loaded.ok()) << loaded.error().message;
    return loaded.ok() ? *loaded : std::nullopt;
  }
  // While set, every statement that reads app_meta.value fails; writes that
  // do not read it still run.
  void meta_values_unreadable(bool on) {
    auto guard = database().lock();
    // SQLite asks this callback while it compiles a statement, and SQLITE_DENY makes that
    // compilation fail. For SQLITE_READ the two texts are the table and the column. The null
    // checks come first because a string_view cannot be built from a null pointer.
    const auto deny = [](void*, int action, const char* table, const char* column, const char*, const char*) {
      const bool denied = action == SQLITE_READ && table != nullptr && column != nullptr &&
                          std::string_view(table) == "app_meta" && std::string_view(column) == "value";
      return denied ? SQLITE_DENY : SQLITE_OK;
    };
    // The lambda captures nothing, so the unary plus can turn it into the plain function pointer
    // that SQLite takes. A null pointer removes the callback again.
    sqlite3_set_authorizer(guard.conn().raw(), on ? +deny : nullptr, nullptr);
  }
  // Descending key order puts the record ahead of its freeze rows: after the shared
  // "sales_channel", the "s" of the record's key sorts above the "_" of the others.
  std::vector<std::string> stored_rows() {
    auto guard = database().lock();
    return rows(guard.conn(),
                "SELECT key || ' ' || value FROM app_meta WHERE key = 'sales_channels' OR key LIKE "
                "'sales_channel_freeze:%' ORDER BY key DESC");
  }
};

TEST_F(SalesChannelStoreTest, SaveAndLoad) {
  // Warehouse 7 stands at revision 3 while its pending change expects revision 5. The cases below
  // turn on that 5.
  const char* kPendingSeven =
      R"({"revision":1,"mode":"warehouse","warehouses":[{"warehouse_id":7,"revision":3,)"
      R"("pending":{"expected_revision":5,"request_id":"r1"}}]})";
  // The saved text has its keys sorted and carries the signed-in company as _empresa_id.
  const std::string kStoredSeven =
      R"(sales_channels {"_empresa_id":9,"mode":"warehouse","revision":1,"warehouses":[{"pending":)"
      R"({"expected_revision":5,"request_id":"r1"},"revision":3,"warehouse_id":7}]})";
  const std::string kFreezeSeven =
      R"(sales_channel_freeze:7 {"_empresa_id":9,"expected_revision":5,"request_id":"r1"})";
  // One save on top of the records in `setup`, with the rows and the loaded copy expected
  // afterwards.
  struct StoreCase {
    const char* label;
    std::vector<std::string> setup;  // saved first, each must succeed
    std::string record;
    std::string error;  // empty: the save succeeds
    std::vector<std::string> stored;  // the record first, then its freeze rows
    // An empty text means that nothing is loaded, while "null" means a loaded record that has no
    // warehouses.
    std::string loaded_warehouses;  // value form of the loaded `warehouses`
  };
  // Record revisions: 0 after 1 is dropped although the save succeeds, and 4 after 4 replaces.
  // Warehouse revisions against the freeze at 5: a record that brings warehouse 7 at 5 without its
  // pending change gets it back on load, copied from the freeze row and so with _empresa_id
  // inside. At 6 the freeze row is deleted and no pending change returns.
  const std::vector<StoreCase> cases = {
      {"a pending change is frozen", {}, kPendingSeven, "", {kStoredSeven, kFreezeSeven},
       R"([{"pending":{"expected_revision":5,"request_id":"r1"},"revision":3,"warehouse_id":7}])"},
      {"an older record is dropped", {kPendingSeven}, R"({"revision":0,"mode":"warehouse"})", "",
       {kStoredSeven, kFreezeSeven},
       R"([{"pending":{"expected_revision":5,"request_id":"r1"},"revision":3,"warehouse_id":7}])"},
      {"an equal revision replaces", {R"({"revision":4,"mode":"a"})"}, R"({"revision":4,"mode":"b"})", "",
       {R"(sales_channels {"_empresa_id":9,"mode":"b","revision":4})"}, "null"},
      {"leaving the per-warehouse mode", {kPendingSeven}, R"({"revision":2,"mode":"single"})",
       "La empresa conserva sus canales por almacén.", {kStoredSeven, kFreezeSeven},
       R"([{"pending":{"expected_revision":5,"request_id":"r1"},"revision":3,"warehouse_id":7}])"},
      {"no mode at all", {kPendingSeven}, R"({"revision":2})", "La empresa conserva sus canales por almacén.",
       {kStoredSeven, kFreezeSeven},
       R"([{"pending":{"expected_revision":5,"request_id":"r1"},"revision":3,"warehouse_id":7}])"},
      {"not an object", {}, "[1]", "Configuración de canales inválida.", {}, ""},
      {"the frozen change comes back", {kPendingSeven},
       R"({"revision":2,"mode":"warehouse","warehouses":[{"warehouse_id":7,"revision":5}]})", "",
       {R"(sales_channels {"_empresa_id":9,"mode":"warehouse","revision":2,"warehouses":[{"revision":5,"warehouse_id":7}]})",
        kFreezeSeven},
       R"([{"pending":{"_empresa_id":9,"expected_revision":5,"request_id":"r1"},"revision":5,"warehouse_id":7}])"},
      {"a revision past it retires it", {kPendingSeven},
       R"({"revision":2,"mode":"warehouse","warehouses":[{"warehouse_id":7,"revision":6}]})", "",
       {R"(sales_channels {"_empresa_id":9,"mode":"warehouse","revision":2,"warehouses":[{"revision":6,"warehouse_id":7}]})"},
       R"([{"revision":6,"warehouse_id":7}])"},
      {"a text warehouse id is frozen under its JSON text", {},
       R"({"revision":1,"warehouses":[{"warehouse_id":"7","revision":1,"pending":{"expected_revision":2}}]})", "",
       {R"(sales_channels {"_empresa_id":9,"revision":1,"warehouses":[{"pending":{"expected_revision":2},"revision":1,"warehouse_id":"7"}]})",
        R"(sales_channel_freeze:"7" {"_empresa_id":9,"expected_revision":2})"},
       R"([{"pending":{"expected_revision":2},"revision":1,"warehouse_id":"7"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one database, so the record and the freeze rows of the case before must go
    // first, or its revision would decide this save.
    exec("DELETE FROM app_meta WHERE key = 'sales_channels' OR key LIKE 'sales_channel_freeze:%'");
    for (const auto& record : c.setup) ASSERT_TRUE(save(Json::parse(record)).ok());
    auto saved = save(Json::parse(c.record));
    if (c.error.empty()) {
      EXPECT_TRUE(saved.ok()) << saved.error().message;
    } else {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error().message, c.error);
    }
    // Compared after a refusal too: a refused save must leave the earlier record and its freeze
    // rows as they were.
    EXPECT_EQ(stored_rows(), c.stored);
    const auto loaded = load();
    if (c.loaded_warehouses.empty()) {
      EXPECT_FALSE(loaded.has_value());
      continue;
    }
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(json::write_value((*loaded)["warehouses"]), c.loaded_warehouses);
    // The device id is added on loading; the stored rows above do not hold it.
    EXPECT_EQ((*loaded)["local_device_id"], "equipo-1");
  }
}

// The stored record's revision and mode guard the save: a record that cannot
// be read refuses it. Until then an older record replaced a newer one.
TEST_F(SalesChannelStoreTest, AnUnreadableStoredRecordRefusesTheSaveAndTheLoad) {
  ASSERT_TRUE(save(Json::parse(R"({"revision":5,"mode":"warehouse"})")).ok());
  const auto before = stored_rows();
  meta_values_unreadable(true);
  // Were the stored record readable, revision 2 would be dropped as older than 5 and the save
  // would still succeed. The error expected below shows that a failed read is taken neither for an
  // older record nor for a missing one.
  const auto saved = save(Json::parse(R"({"revision":2,"mode":"single"})"));
  // Declared outside the block so that it outlives the guard, and filled without load(), which
  // would fail the test on the very error wanted here.
  Result<std::optional<Json>> loaded = Error{""};
  {
    auto guard = database().lock();
    loaded = sales_channels::load_sales_channels_config(RequestCtx::local(), guard.conn());
  }
  // Lifted before the asserts, because stored_rows() reads app_meta.value itself and a failing
  // ASSERT leaves the test at once.
  meta_values_unreadable(false);
  const std::string kError = "Error leyendo la configuración de canales: la base de datos no autorizó la operación.";
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, kError);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, kError);
  EXPECT_EQ(stored_rows(), before);
}

TEST_F(SalesChannelStoreTest, TheCompanyAndTheDeviceOfALoad) {
  // Writes the row past save(), which refuses anything but an object and adds the company itself.
  const auto store = [&](const std::string& text) {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('sales_channels', '" + text + "', 'x')");
  };
  // Company 12 is not the signed-in 9, so its record is withheld as if there were none.
  store(R"({"_empresa_id":12,"revision":1})");
  EXPECT_FALSE(load().has_value());
  // The same 12 as text does not count as another company, and the record loads.
  store(R"({"_empresa_id":"12","revision":1})");
  ASSERT_TRUE(load().has_value());
  // Broken JSON, and below it JSON that is not an object, answer "no record" and not an error:
  // load() would fail the test on an error.
  store("not json");
  EXPECT_FALSE(load().has_value());
  store("[1]");
  EXPECT_FALSE(load().has_value());
  store(R"({"_empresa_id":9})");
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  // Both keys are present even with nothing to put in them, so a reader finds null and not a
  // missing key.
  EXPECT_EQ(json::write_value(*load()), R"({"_empresa_id":9,"local_device_id":null,"warehouses":null})");
}

// Ten characters are not enough: "091234567A" has ten and still gives RUC, as do the 13 digits and
// the empty text. The blanks around the first number are trimmed before counting.
TEST(IdentificationLabelTest, TenDigitsAreAnIdentityCard) {
  struct LabelCase {
    const char* text;
    const char* label;
  };
  for (const auto& c : std::vector<LabelCase>{{"  0912345678 ", "C.I."},
                                              {"0912345678001", "RUC"},
                                              {"091234567A", "RUC"},
                                              {"", "RUC"}}) {
    EXPECT_EQ(sales_channels::identification_label(c.text), c.label) << c.text;
  }
}

}  // namespace
}  // namespace mq::testing
