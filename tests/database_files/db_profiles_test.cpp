/*
 * Pins how the list of database profiles is read from db_profiles.json, saved to it and turned
 * into the path of the active database. Loading reports no error: a file it can't use gives the
 * default state with the main database. active_db_path takes only the data folder, so these tests
 * prepare the file first and then ask for the path. Saving does report failure, and a failed save
 * must leave the earlier file as it was. Each case works in a temporary folder of its own, so no
 * state passes between them.
 */
#include "database_files/db_profiles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace mq::database_files {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the line breaks as stored, which the exact comparison of the saved text relies
// on. A missing file reads as an empty text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the code under test reads it.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The file is used whole or not at all. In the row with profiles x and y, y lacks its file key,
// and x is dropped with it instead of being kept alone. A repeated key, text after the JSON value
// and an array with a fourth element have the same effect.
TEST(DbProfiles, WithoutAUsableFileTheMainDatabaseIsActiveAndNothingIsWritten) {
  const char* const unusable[] = {
      nullptr,  // no file at all
      "not json",
      R"({"active":"principal"})",
      R"({"active":"x","profiles":[{"slug":"x","name":"X"}]})",
      R"({"active":"x","profiles":{"slug":"x"}})",
      "\xEF\xBB\xBF{\"active\":\"x\",\"profiles\":[]}",  // byte-order mark
      R"({"active":"x","profiles":[]} {})",
      R"({"active":"x","profiles":[],"active":"y"})",
      R"({"active":"x","profiles":[{"slug":"x","name":"X","file":"x.db","name":"Y"}]})",
      R"({"active":"x","profiles":[{"slug":"x","name":"X","file":"x.db"},{"slug":"y","name":"Y"}]})",
      R"({"active":"x","profiles":[["x","X","x.db","extra"]]})",
      R"(["x"])",
  };
  for (const char* text : unusable) {
    // The first row is a null pointer, which can't be turned into a trace text, so it gets a label
    // of its own.
    SCOPED_TRACE(text != nullptr ? text : "(no file)");
    testing::TempDir data;
    if (text != nullptr) write_file(data / "db_profiles.json", text);
    const DbProfilesState state = load_db_profiles(data.path());
    EXPECT_EQ(state.active, "principal");
    ASSERT_EQ(state.profiles.size(), 1u);
    EXPECT_EQ(state.profiles[0].slug, "principal");
    EXPECT_EQ(state.profiles[0].name, "Principal");
    EXPECT_EQ(state.profiles[0].file, "merquelia.db");
    EXPECT_EQ(active_db_path(data.path()), data.path() / "merquelia.db");
    // Loading leaves the folder as it found it: it neither creates a default file nor removes an
    // unusable one.
    EXPECT_EQ(fs::exists(data / "db_profiles.json"), text != nullptr);
  }
}

// In the array form position replaces the key: first the active slug, then the list, and within a
// profile slug, name and file. Both forms of a profile may stand in one list. An unknown key such
// as extra is skipped, and white space after the value is allowed.
TEST(DbProfiles, ReadsTheObjectAndArrayFormsOfTheFile) {
  struct Case {
    const char* text;
    const char* active;
    std::size_t profiles;
  };
  const Case cases[] = {
      {"{\"profiles\":[],\"active\":\"x\",\"extra\":{\"k\":[1,2]}}\n\t ", "x", 0},
      {R"({"active":"nadie","profiles":[{"slug":"x","name":"X","file":"x.db"}]})", "nadie", 1},
      {R"(["x",[["x","X","x.db"],{"file":"y.db","slug":"y","name":"Y"}]])", "x", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::TempDir data;
    write_file(data / "db_profiles.json", c.text);
    const DbProfilesState state = load_db_profiles(data.path());
    EXPECT_EQ(state.active, c.active);
    EXPECT_EQ(state.profiles.size(), c.profiles);
  }
  testing::TempDir data;
  write_file(data / "db_profiles.json", R"({"active":"nadie","profiles":[{"slug":"x","name":"X","file":"x.db"}]})");
  // The active slug is kept as read even when no profile has it; only the path falls back to the
  // main database.
  EXPECT_EQ(active_db_path(data.path()), data.path() / "merquelia.db");
}

// A relative file is joined to the data folder and an absolute one is used as it stands. When no
// profile matches, the answer is the fixed name merquelia.db and not the file of a profile called
// principal, as the row with otro.db shows. Of two profiles with the same slug, the first in the
// list wins.
TEST(DbProfiles, ActivePathFollowsTheFirstProfileOfTheActiveSlug) {
  struct Case {
    const char* label;
    std::string text;
    std::string expected;  // relative to the data folder unless absolute
  };
  const Case cases[] = {
      {"relative file",
       R"({"active":"company_7","profiles":[{"slug":"company_7","name":"Empresa #7","file":"databases/merquelia_company_7.db"}]})",
       "databases/merquelia_company_7.db"},
      {"absolute file",
       R"({"active":"a","profiles":[{"slug":"a","name":"A","file":"/srv/merquelia/a.db"}]})",
       "/srv/merquelia/a.db"},
      {"unknown active, even with a principal profile of another file",
       R"({"active":"gone","profiles":[{"slug":"principal","name":"P","file":"otro.db"}]})",
       "merquelia.db"},
      {"empty list", R"({"active":"principal","profiles":[]})", "merquelia.db"},
      {"two profiles with one slug",
       R"({"active":"a","profiles":[{"slug":"a","name":"1","file":"first.db"},{"slug":"a","name":"2","file":"second.db"}]})",
       "first.db"},
      {"other keys ignored",
       R"({"extra":1,"active":"a","profiles":[{"slug":"a","name":"A","file":"a.db","color":"red"}]})",
       "a.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir data;
    write_file(data / "db_profiles.json", c.text);
    const fs::path expected(c.expected);
    EXPECT_EQ(active_db_path(data.path()), expected.is_absolute() ? expected : data.path() / expected);
  }
}

// The comparison is byte for byte: two blanks of indent, keys in this order, no line break at the
// end, and the í written as UTF-8 instead of an escape. Changing the writer's layout breaks this
// test even if the file still loads.
TEST(DbProfiles, SavedFileIsPrettyPrintedInKeyOrderAndReadsBack) {
  testing::TempDir data;
  const DbProfilesState state{"company_42",
                              {{"principal", "Principal", "merquelia.db"},
                               {"company_42", "Empresa Ferretería Sur", "databases/merquelia_company_42.db"}}};
  ASSERT_TRUE(save_db_profiles(data.path(), state).ok());
  EXPECT_EQ(read_file(data / "db_profiles.json"),
            "{\n"
            "  \"active\": \"company_42\",\n"
            "  \"profiles\": [\n"
            "    {\n"
            "      \"slug\": \"principal\",\n"
            "      \"name\": \"Principal\",\n"
            "      \"file\": \"merquelia.db\"\n"
            "    },\n"
            "    {\n"
            "      \"slug\": \"company_42\",\n"
            "      \"name\": \"Empresa Ferretería Sur\",\n"
            "      \"file\": \"databases/merquelia_company_42.db\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_FALSE(fs::exists(data / "db_profiles.json.tmp"));
  const DbProfilesState back = load_db_profiles(data.path());
  EXPECT_EQ(back.active, "company_42");
  ASSERT_EQ(back.profiles.size(), 2u);
  EXPECT_EQ(back.profiles[1].name, "Empresa Ferretería Sur");
  EXPECT_EQ(active_db_path(data.path()), data.path() / "databases/merquelia_company_42.db");
}

TEST(DbProfiles, AFailedSaveLeavesTheOldFileWhole) {
  testing::TempDir data;
  const DbProfilesState before{"principal", {{"principal", "Principal", "merquelia.db"}}};
  ASSERT_TRUE(save_db_profiles(data.path(), before).ok());
  const std::string old_text = read_file(data / "db_profiles.json");
  const DbProfilesState after{"company_7",
                              {{"principal", "Principal", "merquelia.db"},
                               {"company_7", "Empresa #7", "databases/merquelia_company_7.db"}}};
  // Declared outside the block so that the result outlives the size limit, which must be gone
  // before the checks. It starts as a success, so the test can pass only if the save replaces it
  // with a failure.
  Result<void> saved = success();
  {
    // Half the old size is too small for the new text, which holds one profile more than the old
    // one, so the write fails partway.
    testing::FileSizeLimit limit(old_text.size() / 2);
    saved = save_db_profiles(data.path(), after);
  }
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().message.starts_with("Error guardando perfiles: ")) << saved.error().message;
  // The old bytes survive only if the new text is not written straight over them; the next check
  // shows that no half-written temporary file stays either.
  EXPECT_EQ(read_file(data / "db_profiles.json"), old_text);
  EXPECT_FALSE(fs::exists(data / "db_profiles.json.tmp"));
  EXPECT_EQ(load_db_profiles(data.path()).active, "principal");
}

// Saving does not create the folder it is given, so a wrong path comes back as an error instead of
// a new, empty data folder.
TEST(DbProfiles, SavingIntoAMissingDataFolderFailsAndCreatesNothing) {
  testing::TempDir tmp;
  const fs::path missing = tmp / "no-such-folder";
  auto saved = save_db_profiles(missing, default_db_profiles());
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().message.starts_with("Error guardando perfiles: ")) << saved.error().message;
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace mq::database_files
