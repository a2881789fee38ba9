// The stored documents of a return's credit note, before and after its
// emission, whatever company or deletion mark the return has.
#include <gtest/gtest.h>

#include "support/fiscal_fixture.hpp"
#include "core/json/writer.hpp"

namespace mq::testing {
namespace {

// Adds returns through the fiscal fixture, reads their documents with the get_credit_note_docs
// command and compares the whole answer as one serialised text. docs is for reads that must
// succeed, docs_refused for those that must fail, and four builds the expected text. The second
// test makes a read fail by renaming a column and renames it back before the next case, so each
// case relies on the one before having restored the schema.
class CreditNoteDocsTest : public FiscalFixture {
 protected:
  json::Json docs(const std::string& id) { return ok("get_credit_note_docs", {{"returnLocalId", id}}); }
  std::string docs_refused(const std::string& id) {
    return refused("get_credit_note_docs", {{"returnLocalId", id}});
  }
  // Comparing the serialised text rather than single fields also catches an extra key, or a null
  // where an empty string belongs.
  static std::string four(const std::string& ride, const std::string& xml, const std::string& name,
                          const std::string& key) {
    return json::write_value(
        json::Json{{"ride_pdf", ride}, {"xml_autorizado", xml}, {"doc_name", name}, {"clave_acceso", key}});
  }
};

TEST_F(CreditNoteDocsTest, StoredTextsOrEmptyOnesBeforeTheEmission) {
  add_sale("v1", {.number = 12});
  add_sale("v9", {.number = 12, .empresa_id = 9});
  add_return("fresh", {.sale_local_id = "v1"});
  add_return("emitted", {.sale_local_id = "v1", .number = 3, .doc_name = "001-001-000000003", .clave = "4903"});
  // Only this return gets a documents row; the others show that a missing row reads as empty
  // texts, not as an error.
  exec("INSERT INTO sale_return_documents (local_id, ride_pdf, xml_autorizado) "
       "VALUES ('emitted', 'JVBERi0=', '<notaCredito>ñ</notaCredito>')");
  add_return("deleted", {.sale_local_id = "v1", .doc_name = "001-001-000000004"});
  exec("UPDATE sale_returns_local SET deleted_at = '2026-03-01T00:00:00Z' WHERE local_id = 'deleted'");
  add_return("other-company", {.sale_local_id = "v9", .doc_name = "002-001-000000001", .empresa_id = 9});

  EXPECT_EQ(json::write_value(docs("fresh")), four("", "", "", ""));
  EXPECT_EQ(json::write_value(docs("emitted")),
            four("JVBERi0=", "<notaCredito>ñ</notaCredito>", "001-001-000000003", "4903"));
  // Neither the deletion mark nor company 9 hides a return: both still answer with their own
  // doc_name.
  EXPECT_EQ(json::write_value(docs("deleted")), four("", "", "001-001-000000004", ""));
  EXPECT_EQ(json::write_value(docs("other-company")), four("", "", "002-001-000000001", ""));
}

// Only a return that is not there is "not found"; a read that fails says so,
// whichever of the two reads it is.
TEST_F(CreditNoteDocsTest, MissingReturnIsNotFoundAndAFailedReadIsAnError) {
  add_sale("v1", {.number = 12});
  add_return("d1", {.sale_local_id = "v1", .doc_name = "001-001-000000003"});
  EXPECT_EQ(docs_refused("nope"), "Devolución no encontrada.");
  EXPECT_EQ(docs_refused(""), "Devolución no encontrada.");

  struct Case {
    const char* name;
    const char* table;
    const char* column;
    const char* answer;
    bool fails_before_the_lookup;  // then a missing id fails the same way
  };
  const Case cases[] = {
      {"the stored documents", "sale_return_documents", "ride_pdf",
       "Error leyendo la devolución: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.", false},
      {"the return itself", "sale_returns_local", "clave_acceso",
       "Error leyendo la devolución: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows stay intact while a query naming the column fails: ride_pdf becomes ride_pdf_gone,
    // and the rename at the end of the loop reverses it.
    exec(fmt::format("ALTER TABLE {0} RENAME COLUMN {1} TO {1}_gone", c.table, c.column));
    EXPECT_EQ(docs_refused("d1"), c.answer);
    // The return is looked up before its documents, so an unknown id never gets as far as a broken
    // sale_return_documents.
    EXPECT_EQ(docs_refused("nope"), c.fails_before_the_lookup ? c.answer : "Devolución no encontrada.");
    exec(fmt::format("ALTER TABLE {0} RENAME COLUMN {1}_gone TO {1}", c.table, c.column));
  }
  // With both columns back the same return reads normally, so the failed reads left nothing
  // behind.
  EXPECT_EQ(json::write_value(docs("d1")), four("", "", "001-001-000000003", ""));
}

}  // namespace
}  // namespace mq::testing
