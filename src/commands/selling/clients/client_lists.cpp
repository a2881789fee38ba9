// The client list of the client screen, the quick searches and the detail.
#include <fmt/format.h>

#include <algorithm>

#include "commands/selling/clients/clients.hpp"
#include "commands/selling/clients/operations.hpp"
#include "core/db/database.hpp"
#include "db/queries/row_read.hpp"

namespace mq::clients {

namespace {

constexpr std::int32_t kMaxClientsPerPage = 100000;
constexpr int kClientSearchLimit = 30;

const std::vector<std::string>& client_search_columns() {
  static const std::vector<std::string> columns{"name", "dni", "phone"};
  return columns;
}

constexpr std::string_view kClientListColumns =
    "SELECT remote_id, name, code, email, phone, dni, dni_kind, adresse, local_id FROM clients_local "
    "WHERE deleted_at IS NULL AND ";

std::vector<db::SqlValue> client_word_values(const std::vector<std::string>& words) {
  return std::vector<db::SqlValue>(words.begin(), words.end());
}

Result<std::vector<ClientRow>> first_clients_matching(db::Database& db, std::string_view search) {
  const auto [condition, words] = build_word_search_clause(client_search_columns(), search);
  auto g = db.lock();
  auto rows = db::read_list(g.conn(),
                            fmt::format("{}{} ORDER BY name ASC LIMIT {}", kClientListColumns, condition,
                                        kClientSearchLimit),
                            client_word_values(words), read_client_row);
  if (!rows.ok()) return Error{"Error: " + rows.error().message};
  return rows;
}

}  // namespace

Result<ClientRow> read_client_row(const db::Stmt& s) {
  const auto remote_id = TRY(db::read_opt_int(s, 0));
  ClientRow row;
  row.id = remote_id.value_or(0);
  row.name = TRY(db::read_text(s, 1));
  row.code = TRY(db::read_opt_text(s, 2));
  row.email = TRY(db::read_opt_text(s, 3));
  row.phone = TRY(db::read_opt_text(s, 4));
  row.dni = TRY(db::read_opt_text(s, 5));
  row.dni_kind = TRY(db::read_opt_text(s, 6));
  row.adresse = TRY(db::read_opt_text(s, 7));
  row.local_id = TRY(db::read_opt_text(s, 8));
  return row;
}

Result<ClientDetail> read_client_detail(const db::Stmt& s) {
  ClientDetail d;
  d.local_id = TRY(db::read_text(s, 0));
  d.remote_id = TRY(db::read_opt_int(s, 1));
  d.name = TRY(db::read_text(s, 2));
  d.dni = TRY(db::read_opt_text(s, 3));
  d.dni_kind = TRY(db::read_opt_text(s, 4));
  d.phone = TRY(db::read_opt_text(s, 5));
  d.email = TRY(db::read_opt_text(s, 6));
  d.adresse = TRY(db::read_opt_text(s, 7));
  return d;
}

Result<ClientsPage> get_clients(db::Database& db, std::int32_t page, std::int32_t per_page, std::string search) {
  ClientsPage out;
  out.per_page = std::clamp(per_page, 1, kMaxClientsPerPage);
  out.page = std::max(page, 1);
  // In 64 bits: the largest page times the largest size overflows 32.
  const std::int64_t offset = (static_cast<std::int64_t>(out.page) - 1) * out.per_page;
  const auto [condition, words] = build_word_search_clause(client_search_columns(), search);
  auto g = db.lock();
  db::Conn& c = g.conn();
  // The count and the page are read under one lock hold, so they agree.
  auto total = db::read_count32(
      c, "SELECT COUNT(*) FROM clients_local WHERE deleted_at IS NULL AND " + condition, client_word_values(words));
  // A total that cannot be read is shown as 0; the rows still answer.
  out.total = total.ok() ? *total : 0;
  auto values = client_word_values(words);
  values.emplace_back(static_cast<std::int64_t>(out.per_page));
  values.emplace_back(offset);
  auto rows = db::read_list(c, fmt::format("{}{} ORDER BY name ASC LIMIT ? OFFSET ?", kClientListColumns, condition),
                            values, read_client_row);
  if (!rows.ok()) return Error{"Error: " + rows.error().message};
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
  auto g = db.lock();
  auto detail = db::read_one(g.conn(),
                             "SELECT local_id, remote_id, name, dni, dni_kind, phone, email, adresse "
                             "FROM clients_local WHERE local_id = ?1",
                             {local_id}, read_client_detail);
  if (!detail.ok()) return Error{"Cliente no encontrado: " + detail.error().message};
  if (!*detail) return Error{"Cliente no encontrado: " + db::no_rows_error().message};
  return std::move(**detail);
}

}  // namespace mq::clients
