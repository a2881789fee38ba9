// Client requests and answers. Keys inside the records are snake_case on the
// page's road and the LAN road alike; answers keep their declared order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::clients {

// One client of a list or search, and the answer of creation and edit.
struct ClientRow {
  std::int64_t id = 0;  // remote_id; 0 while the cloud does not know the client
  std::optional<std::string> local_id;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> adresse;
};
constexpr auto json_record(const ClientRow*) { return json::record_of<ClientRow>("ClientRow"); }

struct ClientsPage {
  std::vector<ClientRow> clients;
  std::int32_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 1;
};
constexpr auto json_record(const ClientsPage*) { return json::record_of<ClientsPage>("ClientsPage"); }

struct ClientDetail {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::string name;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> adresse;
};
constexpr auto json_record(const ClientDetail*) { return json::record_of<ClientDetail>("ClientDetail"); }

// A client without identification is allowed, so `dni` and `dni_kind` take
// absence and null like the contact data.
struct CreateClientRequest {
  std::string name;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> adresse;
  std::string device_id;  // blank: this desktop's
};
constexpr auto json_record(const CreateClientRequest*) {
  return json::record_of<CreateClientRequest>("CreateClientRequest");
}

// The optional values replace the stored ones as they come: none stores NULL.
struct UpdateClientRequest {
  std::string local_id;
  std::string name;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> adresse;
  std::string device_id;  // blank: this desktop's
};
constexpr auto json_record(const UpdateClientRequest*) {
  return json::record_of<UpdateClientRequest>("UpdateClientRequest");
}

struct DeleteClientsBulkRequest {
  std::vector<std::string> local_ids;
};
constexpr auto json_record(const DeleteClientsBulkRequest*) {
  return json::record_of<DeleteClientsBulkRequest>("DeleteClientsBulkRequest");
}

struct BlockedClient {
  std::string local_id;  // as requested
  std::string name;      // "(desconocido)" for an id that names no client
  std::string reason;
};
constexpr auto json_record(const BlockedClient*) { return json::record_of<BlockedClient>("BlockedClient"); }

struct DeleteClientsResult {
  std::int64_t deleted_count = 0;
  std::vector<BlockedClient> blocked;  // in the order of the request
};
constexpr auto json_record(const DeleteClientsResult*) {
  return json::record_of<DeleteClientsResult>("DeleteClientsResult");
}

// The buyer as the SRI sees it. Written as a map (keys in byte order) where
// it is stored or sent.
struct BuyerIdentity {
  std::string tipo_identificacion;  // "04" RUC, "05" cédula, "06" other, "07" final consumer
  std::string identificacion;
  std::string razon_social;
  std::string direccion;  // empty when unknown
};
constexpr auto json_record(const BuyerIdentity*) { return json::record_of<BuyerIdentity>("BuyerIdentity"); }

}  // namespace mq::clients
