// The authorised XML and the RIDE of sales and of returns' credit notes. They
// live in side tables keyed by the document's local id (schema
// stored_documents.sql), and every read and write of them goes through here;
// the old inline columns of sales and sale_returns_local stay empty.
//
// A text is stored as given: none (NULL), empty and blank are kept apart, as
// they were inline. Failures are database errors with the caller's context
// before them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

// Whose documents: a sale's invoice or a return's credit note.
enum class DocumentOwner { Sale, SaleReturn };

enum class StoredDocument { AuthorisedXml, Ride };

struct StoredDocuments {
  std::optional<std::string> xml_autorizado;
  std::optional<std::string> ride_pdf;  // base64, possibly with a data-URL prefix
};

// Both texts of the document; both none when it has none, also when no such
// document exists.
Result<StoredDocuments> read_stored_documents(Conn& c, std::string_view context, DocumentOwner owner,
                                              std::string_view local_id);

// One text; the other is not read.
Result<std::optional<std::string>> read_stored_document(Conn& c, std::string_view context, DocumentOwner owner,
                                                        StoredDocument which, std::string_view local_id);

// Replaces both texts. A document whose row is gone stores nothing, as an
// update of its row would have changed nothing.
Result<void> write_stored_documents(Conn& c, std::string_view context, DocumentOwner owner,
                                    std::string_view local_id, const StoredDocuments& documents);

// Replaces one text and keeps the other, on the same terms.
Result<void> write_stored_document(Conn& c, std::string_view context, DocumentOwner owner, StoredDocument which,
                                   std::string_view local_id, std::optional<std::string_view> text);

// Removes the documents of every sale and return, for a copy of the
// database that must not carry them (a backup package); never on the live
// database.
Result<void> remove_every_stored_document(Conn& c, std::string_view context);

// An SQL expression, 1 when the document whose local id is the SQL
// expression `local_id_sql` has that text neither NULL nor empty, else 0;
// for statements over the owner's table (the sales list's flags, the
// selections that need a document). It never reads the text itself.
// `local_id_sql` is a column reference written in code, never outside text.
std::string stored_document_present_sql(DocumentOwner owner, StoredDocument which, std::string_view local_id_sql);

}  // namespace mq::db
