// Clients: the list, searches and detail, creation and edit with their outbox
// events, deletion, and the word search the lists share. The operations serve
// the page and paired LAN terminals alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/selling/clients/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
class Stmt;
}  // namespace mq::db

namespace mq::clients {

// Row readers by column name (db/queries/row_record.hpp). The client list
// columns: remote_id, name, code, email, phone, dni, dni_kind, adresse,
// local_id.
Result<ClientRow> read_client_row(const db::Stmt& s);
// local_id, remote_id, name, dni, dni_kind, phone, email, adresse.
Result<ClientDetail> read_client_detail(const db::Stmt& s);

// Pages of active clients by name. perPage below 2 gives 1, above 100000
// gives 100000; page below 2 gives 1. A failed count answers total 0.
// Error: "Error: …".
Result<ClientsPage> get_clients(db::Database& db, std::int32_t page, std::int32_t per_page, std::string search);
// The first 30 active clients by name that match. Error: "Error: …".
Result<std::vector<ClientRow>> search_clients(db::Database& db, std::string query);
// The sale screen's client picker: the same as search_clients.
Result<std::vector<ClientRow>> fetch_clients(db::Database& db, std::string search);
// Any client by its local id, deleted or of another company.
// Error: "Cliente no encontrado: …".
Result<ClientDetail> get_client_detail(db::Database& db, std::string local_id);

// The client and its `client.created` event, both or neither.
Result<ClientRow> create_client(const RequestCtx& ctx, db::Database& db, CreateClientRequest request);
// The change and its `client.updated` event, both or neither. A change of
// the buyer identification is refused while a document of the client may
// have reached the SRI.
Result<ClientRow> update_client(const RequestCtx& ctx, db::Database& db, UpdateClientRequest request);

// Soft-deletes every removable client and lists the others with the reason,
// all in one transaction. Needs `Customers_delete`.
Result<DeleteClientsResult> delete_clients_bulk(const RequestCtx& ctx, db::Database& db,
                                                DeleteClientsBulkRequest request);
// One client: "No se puede eliminar: {reason}." when it stays.
Result<void> delete_client(const RequestCtx& ctx, db::Database& db, std::string local_id);

// The buyer of a sale without a client: the final consumer.
BuyerIdentity final_consumer_identity();

// The SRI kind a number implies by its trimmed length: 13 "04", 10 "05",
// otherwise "06".
std::string kind_for_identification(std::string_view dni);

}  // namespace mq::clients
