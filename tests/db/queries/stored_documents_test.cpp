// The stored documents of sales and returns: what is written is read back as
// it was given, a document whose row is gone takes nothing, the rows go with
// their document, and the presence test answers as the inline test did.
#include "db/queries/stored_documents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "db/db_test_support.hpp"

namespace mq::db {
namespace {

using Text = std::optional<std::string>;

// Sales and returns keep their documents in separate tables with the same columns. This holds what
// differs between them, so one test body serves both.
struct OwnerCase {
  DocumentOwner owner;
  const char* table;       // the side table
  const char* owner_row;   // inserts the document "d1"
  const char* remove_row;  // deletes it
};
// gtest finds this by the argument type and prints the table name for a failing case, not the raw
// bytes of the struct.
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.table; }

// Both cases use the local id d1, so the tests can name the document without knowing its owner.
// The inserts fill just enough columns for the row to be accepted.
const OwnerCase kOwners[] = {
    {DocumentOwner::Sale, "sale_documents",
     "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
     "VALUES ('d1', 1, 1, 1, 1, 'd', 'c', 'u')",
     "DELETE FROM sales WHERE local_id = 'd1'"},
    {DocumentOwner::SaleReturn, "sale_return_documents",
     "INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
     "created_at, updated_at) VALUES ('d1', 1, 1, 1, 's', 1, 'd', 'c', 'u')",
     "DELETE FROM sale_returns_local WHERE local_id = 'd1'"},
};

// Each TEST_P below runs once per entry of kOwners, with a new database file for each run. The
// file is declared before the guard made from it.
class StoredDocumentsTest : public ::testing::TestWithParam<OwnerCase> {
 protected:
  void sql(const std::string& text) { testing::exec(m_guard.conn(), text); }
  Conn& c() { return m_guard.conn(); }
  // A function that returns a value cannot use a fatal assertion, so a failed read is recorded and
  // an empty pair is returned; dereferencing the failed result is avoided that way.
  StoredDocuments read(const char* local_id = "d1") {
    auto r = read_stored_documents(c(), "ctx", GetParam().owner, local_id);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? *r : StoredDocuments{};
  }
  // The count comes back as text, which is why it is compared with "0" and "1".
  std::string rows_of_table() { return testing::value(c(), std::string("SELECT COUNT(*) FROM ") + GetParam().table); }
  testing::MigratedDbFile m_file;
  Guard m_guard = m_file.lock();
};

TEST_P(StoredDocumentsTest, TextsComeBackAsWritten) {
  const DocumentOwner owner = GetParam().owner;
  sql(GetParam().owner_row);
  // The sale or return exists but has no row in the side table: that reads as two empty optionals,
  // not as an error.
  EXPECT_EQ(read().xml_autorizado, std::nullopt);
  EXPECT_EQ(read().ride_pdf, std::nullopt);

  // None, empty and blank stay apart, for both texts.
  const Text values[] = {std::nullopt, "", "  ", "<autorizacion>ñ</autorizacion>", std::string(70'000, 'J')};
  // 25 pairs, each written over the one before, so the test also covers the changes from one state
  // to the next. The first pair is none and none, which leaves the table without a row.
  for (const Text& xml : values) {
    for (const Text& ride : values) {
      ASSERT_TRUE(write_stored_documents(c(), "ctx", owner, "d1", {xml, ride}).ok());
      const StoredDocuments back = read();
      EXPECT_EQ(back.xml_autorizado, xml);
      EXPECT_EQ(back.ride_pdf, ride);
      EXPECT_EQ(*read_stored_document(c(), "ctx", owner, StoredDocument::AuthorisedXml, "d1"), xml);
      EXPECT_EQ(*read_stored_document(c(), "ctx", owner, StoredDocument::Ride, "d1"), ride);
      // A row only while a text is stored.
      EXPECT_EQ(rows_of_table(), xml || ride ? "1" : "0");
    }
  }

  // One text at a time keeps the other.
  ASSERT_TRUE(write_stored_documents(c(), "ctx", owner, "d1", {"X", "R"}).ok());
  ASSERT_TRUE(write_stored_document(c(), "ctx", owner, StoredDocument::Ride, "d1", "R2").ok());
  EXPECT_EQ(read().xml_autorizado, "X");
  EXPECT_EQ(read().ride_pdf, "R2");
  // Clearing one text must not delete the row while the other is still stored.
  ASSERT_TRUE(write_stored_document(c(), "ctx", owner, StoredDocument::AuthorisedXml, "d1", std::nullopt).ok());
  EXPECT_EQ(read().xml_autorizado, std::nullopt);
  EXPECT_EQ(read().ride_pdf, "R2");
  // Now the last text goes, and the row goes with it.
  ASSERT_TRUE(write_stored_document(c(), "ctx", owner, StoredDocument::Ride, "d1", std::nullopt).ok());
  EXPECT_EQ(rows_of_table(), "0");
  // Writing a single text also creates the row when there is none. The empty string is stored as a
  // text, and the other document stays none.
  ASSERT_TRUE(write_stored_document(c(), "ctx", owner, StoredDocument::AuthorisedXml, "d1", "").ok());
  EXPECT_EQ(read().xml_autorizado, "");
  EXPECT_EQ(read().ride_pdf, std::nullopt);
}

TEST_P(StoredDocumentsTest, ADocumentWithoutItsRowTakesNothingAndItsRemovalTakesThem) {
  const DocumentOwner owner = GetParam().owner;
  // The sale or return does not exist yet. Both writes report success and store nothing, so a
  // caller cannot learn from the result that the text was dropped.
  ASSERT_TRUE(write_stored_documents(c(), "ctx", owner, "d1", {"X", "R"}).ok());
  ASSERT_TRUE(write_stored_document(c(), "ctx", owner, StoredDocument::Ride, "d1", "R").ok());
  EXPECT_EQ(rows_of_table(), "0");

  sql(GetParam().owner_row);
  ASSERT_TRUE(write_stored_documents(c(), "ctx", owner, "d1", {"X", "R"}).ok());
  EXPECT_EQ(rows_of_table(), "1");
  // Only the row of the sale or return is deleted here; the documents disappear without a
  // statement of their own, so none are left behind under d1.
  sql(GetParam().remove_row);
  EXPECT_EQ(rows_of_table(), "0");
  EXPECT_EQ(read().ride_pdf, std::nullopt);
}

TEST_P(StoredDocumentsTest, FailuresCarryTheContextAndWriteNothing) {
  const DocumentOwner owner = GetParam().owner;
  sql(GetParam().owner_row);
  ASSERT_TRUE(write_stored_documents(c(), "ctx", owner, "d1", {"X", "R"}).ok());
  // The trigger refuses updates only, so the row has to exist before the writes below for them to
  // run into it.
  sql(std::string("CREATE TRIGGER refuse_documents BEFORE UPDATE ON ") + GetParam().table +
      " BEGIN SELECT RAISE(ABORT, 'x'); END");
  auto both = write_stored_documents(c(), "Error guardando", owner, "d1", {"X2", "R2"});
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().message, "Error guardando: x");
  // Clearing the ride is an update here and not a delete, because the other text is still stored;
  // that is why the trigger catches it.
  auto one = write_stored_document(c(), "Error guardando", owner, StoredDocument::Ride, "d1", std::nullopt);
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error().message, "Error guardando: x");
  // Both texts are still the first ones: a failed write changes neither of them, not even partly.
  EXPECT_EQ(read().xml_autorizado, "X");
  EXPECT_EQ(read().ride_pdf, "R");

  // Makes the read fail in the engine. The message then carries the caller's context and a text
  // for the user, while the engine's own words go into detail.
  sql(std::string("ALTER TABLE ") + GetParam().table + " RENAME COLUMN xml_autorizado TO gone");
  auto unread = read_stored_documents(c(), "Error leyendo", owner, "d1");
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.error().message, "Error leyendo: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  EXPECT_THAT(unread.error().detail, ::testing::StartsWith("no such column"));
}

// The test the sales list and the queue ask, against the test they asked of
// the inline TEXT column, on the same stored value.
TEST_P(StoredDocumentsTest, PresenceAnswersAsTheInlineTestDid) {
  const DocumentOwner owner = GetParam().owner;
  sql(GetParam().owner_row);
  // The column has to be TEXT as in the test being compared: it turns the number 0 into the text
  // '0', which is not empty and counts as present.
  sql("CREATE TEMP TABLE inline_document (v TEXT)");
  // SQL literals, pasted in as they stand. x'' is an empty BLOB, which SQLite never holds equal to
  // a text, so it counts as present although it has no bytes.
  const char* values[] = {"NULL", "''", "'  '", "'x'", "x''", "0"};
  for (const char* xml : values) {
    SCOPED_TRACE(xml);
    const char* ride = "'JVBERi0='";
    // Writes to the side table directly, since the typed write functions take only texts and could
    // not store a BLOB or a bare number.
    sql(std::string("DELETE FROM ") + GetParam().table + "; INSERT INTO " + GetParam().table +
        " (local_id, xml_autorizado, ride_pdf) VALUES ('d1', " + xml + ", " + ride + ");" +
        "DELETE FROM inline_document; INSERT INTO inline_document VALUES (" + xml + ")");
    // The expected value is computed by the engine from the same literal, so the test holds
    // whatever the comparison rules make of it.
    EXPECT_EQ(testing::value(c(), "SELECT " + stored_document_present_sql(owner, StoredDocument::AuthorisedXml,
                                                                           "'d1'")),
              testing::value(c(), "SELECT (v IS NOT NULL AND v != '') FROM inline_document"));
    EXPECT_EQ(testing::value(c(), "SELECT " + stored_document_present_sql(owner, StoredDocument::Ride, "'d1'")),
              "1");
    // d2 has no row at all. The expression still gives 0 and not NULL, so it can be used as a
    // column in a list.
    EXPECT_EQ(testing::value(c(), "SELECT " + stored_document_present_sql(owner, StoredDocument::Ride, "'d2'")),
              "0");
  }
}

// Without this the TEST_P bodies above would not run for any owner. A new owner needs one more
// entry in kOwners and nothing here.
INSTANTIATE_TEST_SUITE_P(Owners, StoredDocumentsTest, ::testing::ValuesIn(kOwners));

}  // namespace
}  // namespace mq::db
