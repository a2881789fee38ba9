/*
 * Builds and runs the SQL that reads, replaces, clears and tests the two texts kept beside a sale
 * or a return. The owner picks the side table and the owner's table, the kind of text picks the
 * column, and those names are formatted into the statement while ids and texts are bound as
 * parameters. Reads and writes share one prepare-and-bind helper, so the local id is ?1 in each of
 * them. Writes keep two rules between them: a text is added only for an owner that exists, and a
 * row with neither text does not stay.
 */
#include "db/queries/stored_documents.hpp"

#include <fmt/format.h>

namespace mq::db {

namespace {

// Table and column names reach SQL only through these fixed mappings.
std::string_view stored_documents_table(DocumentOwner owner) {
  return owner == DocumentOwner::Sale ? "sale_documents" : "sale_return_documents";
}

std::string_view stored_documents_owner_table(DocumentOwner owner) {
  return owner == DocumentOwner::Sale ? "sales" : "sale_returns_local";
}

std::string_view stored_document_column(StoredDocument which) {
  return which == StoredDocument::AuthorisedXml ? "xml_autorizado" : "ride_pdf";
}

// The statement with ?1 bound to the local id and the rest in order; a
// failure carries the caller's context.
template <class... A>
Result<Stmt> bound_stored_documents_statement(Conn& c, std::string_view context, const std::string& sql,
                                            std::string_view local_id, const A&... args) {
  auto st = c.prepare(sql);
  if (!st.ok()) return db_error(context, st.error());
  st->bind(1, local_id);
  // The pre-increment makes the first extra argument ?2, and the comma fold binds left to right:
  // two texts land on ?2 and ?3. The argument order must therefore follow the numbering in the
  // SQL. ?1 is bound once however often the statement repeats it.
  int index = 1;
  (st->bind(++index, args), ...);
  return std::move(st).value();
}

// Runs it to its end.
Result<void> run_stored_documents_write(Conn& c, std::string_view context, const std::string& sql,
                                        std::string_view local_id, const auto&... args) {
  auto st = TRY(bound_stored_documents_statement(c, context, sql, local_id, args...));
  auto done = st.run();
  if (!done.ok()) return db_error(context, done.error());
  return success();
}

// Only while the owner's row exists, as an update of that row would have.
// The WHERE also keeps the upsert's ON CONFLICT from reading as a join.
std::string stored_documents_upsert_sql(DocumentOwner owner, std::string_view columns, std::string_view values,
                                        std::string_view updates) {
  // The SELECT has no FROM, so it yields one row when the owner exists and none otherwise; with
  // none, nothing is written and the call still succeeds. For a sale's RIDE alone the columns are
  // local_id and ride_pdf, and on conflict only ride_pdf is set, which is what keeps an XML
  // already stored.
  return fmt::format(
      "INSERT INTO {0} (local_id, {2}) SELECT ?1, {3} WHERE EXISTS (SELECT 1 FROM {1} WHERE local_id = ?1) "
      "ON CONFLICT (local_id) DO UPDATE SET {4}",
      stored_documents_table(owner), stored_documents_owner_table(owner), columns, values, updates);
}

// A row left with neither text goes, so a row means a document was stored.
Result<void> drop_empty_stored_documents(Conn& c, std::string_view context, DocumentOwner owner,
                                         std::string_view local_id) {
  return run_stored_documents_write(
      c, context,
      fmt::format("DELETE FROM {} WHERE local_id = ?1 AND xml_autorizado IS NULL AND ride_pdf IS NULL",
                  stored_documents_table(owner)),
      local_id);
}

}  // namespace

Result<StoredDocuments> read_stored_documents(Conn& c, std::string_view context, DocumentOwner owner,
                                              std::string_view local_id) {
  auto st = TRY(bound_stored_documents_statement(
      c, context,
      fmt::format("SELECT xml_autorizado, ride_pdf FROM {} WHERE local_id = ?1", stored_documents_table(owner)),
      local_id));
  auto row = st.step();
  if (!row.ok()) return db_error(context, row.error());
  StoredDocuments out;
  // Without a row both members stay none, the same answer as a row holding two NULLs.
  if (*row) {
    out.xml_autorizado = st.opt_text(0);
    out.ride_pdf = st.opt_text(1);
  }
  return out;
}

Result<std::optional<std::string>> read_stored_document(Conn& c, std::string_view context, DocumentOwner owner,
                                                        StoredDocument which, std::string_view local_id) {
  auto st = TRY(bound_stored_documents_statement(c, context,
                                               fmt::format("SELECT {} FROM {} WHERE local_id = ?1",
                                                           stored_document_column(which),
                                                           stored_documents_table(owner)),
                                               local_id));
  auto row = st.step();
  if (!row.ok()) return db_error(context, row.error());
  // Columns may be read only while the statement stands on a row, so a missing row returns here.
  // The caller can't tell it from a NULL column.
  if (!*row) return std::optional<std::string>{};
  return st.opt_text(0);
}

Result<void> write_stored_documents(Conn& c, std::string_view context, DocumentOwner owner,
                                    std::string_view local_id, const StoredDocuments& documents) {
  // The test is for none, not for empty text: an XML of "" with no RIDE still goes to the upsert
  // and keeps a row. Only when both are none is the row removed, since an upsert of two NULLs
  // would leave a row without a document.
  if (!documents.xml_autorizado && !documents.ride_pdf) {
    return run_stored_documents_write(
        c, context, fmt::format("DELETE FROM {} WHERE local_id = ?1", stored_documents_table(owner)), local_id);
  }
  return run_stored_documents_write(
      c, context,
      stored_documents_upsert_sql(owner, "xml_autorizado, ride_pdf", "?2, ?3",
                                  "xml_autorizado = excluded.xml_autorizado, ride_pdf = excluded.ride_pdf"),
      local_id, documents.xml_autorizado, documents.ride_pdf);
}

Result<void> write_stored_document(Conn& c, std::string_view context, DocumentOwner owner, StoredDocument which,
                                   std::string_view local_id, std::optional<std::string_view> text) {
  const std::string_view column = stored_document_column(which);
  // Clearing uses a plain UPDATE rather than the upsert, so it can't create a row. When there is
  // none, the UPDATE and the DELETE after it both match nothing and the call succeeds.
  if (!text) {
    TRY(run_stored_documents_write(
        c, context, fmt::format("UPDATE {} SET {} = NULL WHERE local_id = ?1", stored_documents_table(owner), column),
        local_id));
    // Has to follow the UPDATE: before it the row still holds the text, and the DELETE would pass
    // it over. A row whose other text is set stays.
    return drop_empty_stored_documents(c, context, owner, local_id);
  }
  return run_stored_documents_write(
      c, context, stored_documents_upsert_sql(owner, column, "?2", fmt::format("{0} = excluded.{0}", column)),
      local_id, *text);
}

// The presence test reads the table's has_xml or has_ride column in place of the text.
// `local_id_sql` lands inside the subquery, where a bare local_id would mean stored_doc's own
// column and match every row, so pass a qualified reference such as s.local_id.
std::string stored_document_present_sql(DocumentOwner owner, StoredDocument which, std::string_view local_id_sql) {
  return fmt::format("EXISTS (SELECT 1 FROM {} stored_doc WHERE stored_doc.local_id = {} AND stored_doc.{})",
                     stored_documents_table(owner), local_id_sql,
                     which == StoredDocument::AuthorisedXml ? "has_xml" : "has_ride");
}

// Sales go first, then returns, and the first failure stops the loop. No transaction is opened
// here, so undoing the first table when the second fails depends on one held by the caller.
Result<void> remove_every_stored_document(Conn& c, std::string_view context) {
  for (const DocumentOwner owner : {DocumentOwner::Sale, DocumentOwner::SaleReturn}) {
    auto done = c.exec(fmt::format("DELETE FROM {} WHERE 1", stored_documents_table(owner)));
    if (!done.ok()) return db_error(context, done.error());
  }
  return success();
}

}  // namespace mq::db
