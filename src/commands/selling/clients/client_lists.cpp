// The client list of the client screen, the quick searches and the detail.
#include <fmt/format.h>

#include <algorithm>

#include "commands/selling/clients/clients.hpp"
#include "commands/selling/clients/operations.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::clients {

namespace {

// Largest page size get_clients accepts; a larger request is cut down to it, not refused.
constexpr std::int32_t kMaxClientsPerPage = 100000;
// Rows a quick search answers at most. Being a constant of the code, it is written into the SQL
// text, so the search words are the only bound values.
constexpr int kClientSearchLimit = 30;

// The columns in which a search word may occur. The words need not share a column: "ana 099" finds
// a client whose name holds "ana" and whose phone holds "099". The number of columns also sets how
// many values each word binds.
const std::vector<std::string>& client_search_columns() {
  static const std::vector<std::string> columns{"name", "dni", "phone"};
  return columns;
}

// Ends in an open AND, so a condition has to follow. A blank search still gives valid SQL, because
// the word clause is then "1=1". The selected names must stay those of ClientListColumns, which is
// read by column name.
constexpr std::string_view kClientListColumns =
    "SELECT remote_id, name, code, email, phone, dni, dni_kind, adresse, local_id FROM clients_local "
    "WHERE deleted_at IS NULL AND ";

// Keeps the order of the words, since they are bound by position to the clause's placeholders.
std::vector<db::SqlValue> client_word_values(const std::vector<std::string>& words) {
  return std::vector<db::SqlValue>(words.begin(), words.end());
}

// Shared by search_clients and fetch_clients, so a change here reaches both. A blank search
// answers the first clients by name.
Result<std::vector<ClientRow>> first_clients_matching(db::Database& db, std::string_view search) {
  const auto [condition, words] = build_word_search_clause(client_search_columns(), search);
  auto g = TRY(db.read());
  auto rows = db::read_list(g.conn(),
                            fmt::format("{}{} ORDER BY name ASC LIMIT {}", kClientListColumns, condition,
                                        kClientSearchLimit),
                            client_word_values(words), read_client_row);
  if (!rows.ok()) return Error{"Error: " + rows.error().message};
  return rows;
}

}  // namespace

namespace {

// The list columns as stored; the row answers 0 for a client the cloud does
// not know yet.
struct ClientListColumns {
  // Empty for a client made by create_client, which inserts NULL here.
  std::optional<std::int64_t> remote_id;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> adresse;
  std::optional<std::string> local_id;
};
constexpr auto json_record(const ClientListColumns*) { return json::record_of<ClientListColumns>("ClientListColumns"); }

}  // namespace

Result<ClientRow> read_client_row(const db::Stmt& s) {
  auto stored = TRY(db::read_current_record<ClientListColumns>(s));
  ClientRow row;
  row.id = stored.remote_id.value_or(0);
  row.name = std::move(stored.name);
  row.code = std::move(stored.code);
  row.email = std::move(stored.email);
  row.phone = std::move(stored.phone);
  row.dni = std::move(stored.dni);
  row.dni_kind = std::move(stored.dni_kind);
  row.adresse = std::move(stored.adresse);
  row.local_id = std::move(stored.local_id);
  return row;
}

Result<ClientDetail> read_client_detail(const db::Stmt& s) { return db::read_current_record<ClientDetail>(s); }

Result<ClientsPage> get_clients(db::Database& db, std::int32_t page, std::int32_t per_page, std::string search) {
  ClientsPage out;
  out.per_page = std::clamp(per_page, 1, kMaxClientsPerPage);
  // A page of at least 1 keeps the offset from going negative: page 3 with 50 per page skips 100
  // rows, page 0 counts as 1 and skips none. The answer carries these adjusted numbers, not the
  // requested ones.
  out.page = std::max(page, 1);
  // In 64 bits: the largest page times the largest size overflows 32.
  const std::int64_t offset = (static_cast<std::int64_t>(out.page) - 1) * out.per_page;
  const auto [condition, words] = build_word_search_clause(client_search_columns(), search);
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // The count and the page are read under one lock hold, so they agree.
  auto total = db::read_count32(
      c, "SELECT COUNT(*) FROM clients_local WHERE deleted_at IS NULL AND " + condition, client_word_values(words));
  // The count and the page are one answer: a count that fails fails it.
  if (!total.ok()) return db::db_error("Error contando clientes", total.error());
  out.total = *total;
  // The order must follow the placeholders: the words first, then LIMIT, then OFFSET. Two words
  // over three columns bind six values, so the page size is the seventh and the offset the eighth.
  auto values = client_word_values(words);
  values.emplace_back(static_cast<std::int64_t>(out.per_page));
  values.emplace_back(offset);
  auto rows = db::read_list(c, fmt::format("{}{} ORDER BY name ASC LIMIT ? OFFSET ?", kClientListColumns, condition),
                            values, read_client_row);
  if (!rows.ok()) return Error{"Error: " + rows.error().message};
  // Empty for a page past the last one, while total still tells how many clients match.
  out.clients = std::move(rows).value();
  return out;
}

Result<std::vector<ClientRow>> search_clients(db::Database& db, std::string query) {
  return first_clients_matching(db, query);
}

Result<std::vector<ClientRow>> fetch_clients(db::Database& db, std::string search) {
  return first_clients_matching(db, search);
}

Result<ClientDetail> get_client_detail(db::Database& db, std::string local_id) {
  auto g = TRY(db.read());
  auto detail = db::read_one(g.conn(),
                             "SELECT local_id, remote_id, name, dni, dni_kind, phone, email, adresse "
                             "FROM clients_local WHERE local_id = ?1",
                             {local_id}, read_client_detail);
  // Two failures are told apart: a read that fails carries the database message, while a missing
  // row gets the NotFound kind.
  if (!detail.ok()) return Error{"Cliente no encontrado: " + detail.error().message};
  if (!*detail) return Error{"Cliente no encontrado", ErrorKind::NotFound};
  return std::move(**detail);
}

}  // namespace mq::clients
