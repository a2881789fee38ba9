// The stored documents of a return's credit note, before and after its
// emission, whatever company or deletion mark the return has.
#include <gtest/gtest.h>

#include "commands/fiscal_support/fiscal_fixture.hpp"
#include "core/json/writer.hpp"

namespace mq::testing {
namespace {

class CreditNoteDocsTest : public FiscalFixture {
 protected:
  json::Json docs(const std::string& id) { return ok("get_credit_note_docs", {{"returnLocalId", id}}); }
  std::string docs_refused(const std::string& id) {
    return refused("get_credit_note_docs", {{"returnLocalId", id}});
  }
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
  exec("INSERT INTO sale_return_documents (local_id, ride_pdf, xml_autorizado) "
       "VALUES ('emitted', 'JVBERi0=', '<notaCredito>ñ</notaCredito>')");
  add_return("deleted", {.sale_local_id = "v1", .doc_name = "001-001-000000004"});
  exec("UPDATE sale_returns_local SET deleted_at = '2026-03-01T00:00:00Z' WHERE local_id = 'deleted'");
  add_return("other-company", {.sale_local_id = "v9", .doc_name = "002-001-000000001", .empresa_id = 9});

  EXPECT_EQ(json::write_value(docs("fresh")), four("", "", "", ""));
  EXPECT_EQ(json::write_value(docs("emitted")),
            four("JVBERi0=", "<notaCredito>ñ</notaCredito>", "001-001-000000003", "4903"));
  EXPECT_EQ(json::write_value(docs("deleted")), four("", "", "001-001-000000004", ""));
  EXPECT_EQ(json::write_value(docs("other-company")), four("", "", "002-001-000000001", ""));
}

TEST_F(CreditNoteDocsTest, UnreadableReturnIsNotFound) {
  add_sale("v1", {.number = 12});
  add_return("d1", {.sale_local_id = "v1", .doc_name = "001-001-000000003"});
  EXPECT_EQ(docs_refused("nope"), "Devolución no encontrada.");
  EXPECT_EQ(docs_refused(""), "Devolución no encontrada.");
  // A failed read has the same single answer.
  exec("ALTER TABLE sale_return_documents RENAME COLUMN ride_pdf TO ride_pdf_gone");
  EXPECT_EQ(docs_refused("d1"), "Devolución no encontrada.");
}

}  // namespace
}  // namespace mq::testing
