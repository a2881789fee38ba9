/*
 * Checks how the id of a device is settled, saved and handed out. sync_device_identity tries the
 * device_identity file, then the stored id, then one derived from the machine, and last a random
 * one, and it writes the file when that gave no usable id. The first settled id is published for
 * the whole process, so the fixture forgets it before and after each test. The database tests add
 * an app_meta table, whose device_id row is one source of the stored id.
 */
#include "device_identity/device_identity.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"
#include "startup/log_file_capture.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace mq::device_identity {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr const char* kMachine = "0123456789abcdef0123456789abcdef";
// The digits of kMachine grouped 8-4-4-4-12, the form normalize_uuid_text gives them before an id
// is derived.
constexpr const char* kMachineForm = "01234567-89ab-cdef-0123-456789abcdef";
// uuid5(namespace of the program, kMachineForm), computed with Python's uuid module.
constexpr const char* kDerived = "41138630-5b2d-5164-adbf-92c8ff579515";
constexpr const char* kUuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// Opened as binary, so a newline at the end of the file counts in the comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DeviceIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { for_test_forget_published_id(); }
  // The clock is reset here too, since a time set by one test would otherwise remain for the next.
  void TearDown() override {
    for_test_forget_published_id();
    time::for_test_set_now(std::nullopt);
  }

  // Forgets the published id first; otherwise a second call in the same test would return that id
  // whatever the file and the arguments say.
  std::string settle(const std::optional<std::string>& stored, const std::optional<std::string>& machine) {
    for_test_forget_published_id();
    return sync_device_identity(m_data.path(), stored, machine);
  }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next call reads it.
  void write_identity(const std::string& text) { std::ofstream(m_data / "device_identity") << text; }
  std::string identity_file() const { return read_file(m_data / "device_identity"); }

  testing::TempDir m_data;
};

TEST(NormalizeUuidText, AcceptsTheFourFormsInEitherCaseAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  // Either case applies to the hex digits: the urn:uuid: prefix in capitals is refused. Braces
  // need the dashed form inside them. The form with 9-3-4-4-12 digits has the right 32 but a dash
  // in the wrong place, and is refused as well.
  const Case cases[] = {
      {"6BA7B8109DAD11D180B400C04FD430C8", kUuid},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", kUuid},
      {"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}", kUuid},
      {"urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8", kUuid},
      {"  6ba7b810-9dad-11d1-80b4-00c04fd430c8\r\n", kUuid},
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c", std::nullopt},
      {"6ba7b8109-dad-11d1-80b4-00c04fd430c8", std::nullopt},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", std::nullopt},
      {"{6ba7b8109dad11d180b400c04fd430c8}", std::nullopt},
      {"URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8", std::nullopt},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_uuid_text(c.text), c.expected);
  }
}

TEST_F(DeviceIdentityTest, TheFileWinsInAnyAcceptedFormAndIsLeftAsItIs) {
  for (const char* text : {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
                           "6ba7b810-9dad-11d1-80b4-00c04fd430c8\n"}) {
    SCOPED_TRACE(text);
    write_identity(text);
    // The stored id and the machine would each give another id, so kUuid can have come from the
    // file alone.
    EXPECT_EQ(settle(std::string("11111111-2222-3333-4444-555555555555"), kMachineForm), kUuid);
    EXPECT_EQ(identity_file(), text);
  }
}

TEST_F(DeviceIdentityTest, AStoredIdReplacesAMissingOrUnreadableFile) {
  // No file exists yet. The stored id is in capitals, but the normalised form is what is returned
  // and saved.
  EXPECT_EQ(settle(std::string("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), kMachineForm), kUuid);
  EXPECT_EQ(identity_file(), kUuid);

  write_identity("no es un uuid");
  EXPECT_EQ(settle(std::string(kUuid), kMachineForm), kUuid);
  EXPECT_EQ(identity_file(), kUuid);
  EXPECT_FALSE(fs::exists(m_data / "device_identity.tmp"));
}

TEST_F(DeviceIdentityTest, WithoutFileOrStoredIdTheMachineGivesTheSameIdAgain) {
  EXPECT_EQ(derive_device_id(kMachineForm), kDerived);
  // Starts from the digits without dashes, and must end at the same id as the dashed form above.
  EXPECT_EQ(settle(std::nullopt, normalize_uuid_text(kMachine)), kDerived);
  EXPECT_EQ(identity_file(), kDerived);
  fs::remove(m_data / "device_identity");
  // With the file gone the id has to be derived again, and a stored value of blanks counts as
  // none.
  EXPECT_EQ(settle(std::string("   "), kMachineForm), kDerived);
}

TEST_F(DeviceIdentityTest, WithoutAnyStoreARandomIdIsSavedAndReadBack) {
  const std::string first = settle(std::nullopt, std::nullopt);
  // The 4 and the [89ab] are the version and variant digits of a random UUID.
  EXPECT_THAT(first, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_EQ(identity_file(), first);
  // settle() has forgotten the published id, so an equal answer must come from the file; a new
  // random id would differ.
  EXPECT_EQ(settle(std::nullopt, std::nullopt), first);
}

TEST_F(DeviceIdentityTest, AFailedSaveIsLoggedAndTheIdIsUsedAllTheSame) {
  testing::LogFileCapture log;
  // A directory now has the name of the temporary file.
  fs::create_directories(m_data / "device_identity.tmp");  // the temporary file cannot be written
  EXPECT_EQ(settle(std::string(kUuid), std::nullopt), kUuid);
  EXPECT_FALSE(fs::exists(m_data / "device_identity"));
  EXPECT_THAT(log.text(), HasSubstr("[app_lib::device_identity][WARN] [device] No se pudo guardar la "
                                    "identidad del equipo: "));

  // An unreadable file being replaced stays as it was when the save fails
  // half-way.
  fs::remove(m_data / "device_identity.tmp");
  write_identity("no es un uuid");
  {
    // The limit ends with this block, before the file is read again.
    testing::FileSizeLimit limit(8);
    EXPECT_EQ(settle(std::string(kUuid), std::nullopt), kUuid);
  }
  // The text goes to device_identity.tmp first, so a save that breaks off leaves the old file
  // whole, and the partial one is removed.
  EXPECT_EQ(identity_file(), "no es un uuid");
  EXPECT_FALSE(fs::exists(m_data / "device_identity.tmp"));
}

TEST_F(DeviceIdentityTest, TheFirstSettledIdIsPublishedForTheWholeProcess) {
  const std::string before = new_uuid_string();
  EXPECT_NE(before, new_uuid_string());
  EXPECT_EQ(sync_device_identity(m_data.path(), std::string(kUuid), std::nullopt), kUuid);
  testing::TempDir other;
  // Another directory and a machine id would settle another id, but the published one comes first.
  EXPECT_EQ(sync_device_identity(other.path(), std::nullopt, kMachineForm), kUuid);
  EXPECT_EQ(new_uuid_string(), kUuid);
  EXPECT_EQ(new_uuid_string(), kUuid);
}

class StoredDeviceIdTest : public DeviceIdentityTest {
 protected:
  // The base runs first, to forget the published id. The table is created by hand because
  // open_database alone leaves the file without it.
  void SetUp() override {
    DeviceIdentityTest::SetUp();
    auto opened = db::open_database(m_data / "merquelia.db", m_data.path());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    m_db = std::move(opened).value();
    auto guard = m_db->lock();
    ASSERT_TRUE(guard.conn()
                    .exec("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
                          "updated_at TEXT NOT NULL)")
                    .ok());
  }
  // Takes the lock itself, so the tests close the block of their own guard before they call it.
  // REPLACE on the key keeps device_id to one row.
  void put(const std::string& value) {
    auto guard = m_db->lock();
    auto stmt = guard.conn().prepare(
        "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', ?1, 'x')");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind(1, value).run().ok());
  }
  std::pair<std::string, std::string> row() {
    auto guard = m_db->lock();
    auto stmt = guard.conn().prepare("SELECT value, updated_at FROM app_meta WHERE key = 'device_id'");
    EXPECT_TRUE(stmt.ok() && stmt->step().ok());
    return {stmt->text(0), stmt->text(1)};
  }
  int rows() {
    auto guard = m_db->lock();
    auto stmt = guard.conn().prepare("SELECT count(*) FROM app_meta");
    EXPECT_TRUE(stmt.ok() && stmt->step().ok());
    return static_cast<int>(stmt->int64(0));
  }

  // Destroyed before m_data, which belongs to the base class, so the database goes before its
  // directory.
  std::unique_ptr<db::Database> m_db;
};

TEST_F(StoredDeviceIdTest, ReadingTreatsABlankValueAsAbsentAndKeepsAnyOtherAsStored) {
  EXPECT_EQ(stored_device_id(*m_db).value(), std::nullopt);
  put("  \t ");
  EXPECT_EQ(stored_device_id(*m_db).value(), std::nullopt);
  put(" 6BA7B810-9DAD-11D1-80B4-00C04FD430C8 ");
  // Spaces and capitals come back untouched; putting the id into its normal form is left to
  // sync_device_identity.
  EXPECT_EQ(stored_device_id(*m_db).value(), " 6BA7B810-9DAD-11D1-80B4-00C04FD430C8 ");
}

// Taken for absent, a failed read would settle another id at start-up and
// save it in the file.
TEST_F(StoredDeviceIdTest, AReadErrorIsReturnedNotTakenForAbsent) {
  {
    auto guard = m_db->lock();
    ASSERT_TRUE(guard.conn().exec("DROP TABLE app_meta").ok());
    EXPECT_FALSE(read_device_id(guard.conn()).ok());
  }
  const auto stored = stored_device_id(*m_db);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message, "Error leyendo el identificador del dispositivo: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
}

TEST_F(StoredDeviceIdTest, GetOrCreateFillsAMissingOrBlankRowWithThePublishedId) {
  // A fixed clock makes updated_at predictable: .25Z is stored as .250+00:00.
  time::for_test_set_now(*time::parse_rfc3339("2025-03-01T17:05:09.25Z"));
  ASSERT_EQ(sync_device_identity(m_data.path(), std::string(kUuid), std::nullopt), kUuid);
  {
    auto guard = m_db->lock();
    auto id = get_or_create_device_id(guard.conn());
    ASSERT_TRUE(id.ok()) << id.error().message;
    EXPECT_EQ(id.value(), std::optional<std::string>(kUuid));
  }
  EXPECT_EQ(row(), std::make_pair(std::string(kUuid), std::string("2025-03-01T17:05:09.250+00:00")));

  put("   ");
  {
    auto guard = m_db->lock();
    EXPECT_EQ(get_or_create_device_id(guard.conn()).value(), std::optional<std::string>(kUuid));
  }
  // The blank row was filled in place, not joined by a second one.
  EXPECT_EQ(rows(), 1);

  // A value that is not blank wins over the published id and is returned as stored.
  put("11111111-2222-3333-4444-555555555555");
  {
    auto guard = m_db->lock();
    EXPECT_EQ(get_or_create_device_id(guard.conn()).value(), std::optional<std::string>("11111111-2222-3333-4444-555555555555"));
  }
}

}  // namespace
}  // namespace mq::device_identity
