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
constexpr auto json_record(const ClientRow*) {
  using json::field;
  using R = ClientRow;
  return json::record_fields<R>("ClientRow", field("id", &R::id), field("local_id", &R::local_id),
                                field("name", &R::name), field("code", &R::code), field("email", &R::email),
                                field("phone", &R::phone), field("dni", &R::dni), field("dni_kind", &R::dni_kind),
                                field("adresse", &R::adresse));
}

struct ClientsPage {
  std::vector<ClientRow> clients;
  std::int32_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 1;
};
constexpr auto json_record(const ClientsPage*) {
  using json::field;
  using R = ClientsPage;
  return json::record_fields<R>("ClientsPage", field("clients", &R::clients), field("total", &R::total),
                                field("page", &R::page), field("per_page", &R::per_page));
}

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
constexpr auto json_record(const ClientDetail*) {
  using json::field;
  using R = ClientDetail;
  return json::record_fields<R>("ClientDetail", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
                                field("name", &R::name), field("dni", &R::dni), field("dni_kind", &R::dni_kind),
                                field("phone", &R::phone), field("email", &R::email), field("adresse", &R::adresse));
}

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
  using json::field;
  using R = CreateClientRequest;
  return json::record_fields<R>("CreateClientRequest", field("name", &R::name), field("dni", &R::dni),
                                field("dni_kind", &R::dni_kind), field("phone", &R::phone),
                                field("email", &R::email), field("adresse", &R::adresse),
                                field("device_id", &R::device_id));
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
  using json::field;
  using R = UpdateClientRequest;
  return json::record_fields<R>("UpdateClientRequest", field("local_id", &R::local_id), field("name", &R::name),
                                field("dni", &R::dni), field("dni_kind", &R::dni_kind), field("phone", &R::phone),
                                field("email", &R::email), field("adresse", &R::adresse),
                                field("device_id", &R::device_id));
}

struct DeleteClientsBulkRequest {
  std::vector<std::string> local_ids;
};
constexpr auto json_record(const DeleteClientsBulkRequest*) {
  using json::field;
  using R = DeleteClientsBulkRequest;
  return json::record_fields<R>("DeleteClientsBulkRequest", field("local_ids", &R::local_ids));
}

struct BlockedClient {
  std::string local_id;  // as requested
  std::string name;      // "(desconocido)" for an id that names no client
  std::string reason;
};
constexpr auto json_record(const BlockedClient*) {
  using json::field;
  using R = BlockedClient;
  return json::record_fields<R>("BlockedClient", field("local_id", &R::local_id), field("name", &R::name),
                                field("reason", &R::reason));
}

struct DeleteClientsResult {
  std::int64_t deleted_count = 0;
  std::vector<BlockedClient> blocked;  // in the order of the request
};
constexpr auto json_record(const DeleteClientsResult*) {
  using json::field;
  using R = DeleteClientsResult;
  return json::record_fields<R>("DeleteClientsResult", field("deleted_count", &R::deleted_count),
                                field("blocked", &R::blocked));
}

// The buyer as the SRI sees it. Written as a map (keys in byte order) where
// it is stored or sent.
struct BuyerIdentity {
  std::string tipo_identificacion;  // "04" RUC, "05" cédula, "06" other, "07" final consumer
  std::string identificacion;
  std::string razon_social;
  std::string direccion;  // empty when unknown
};
constexpr auto json_record(const BuyerIdentity*) {
  using json::field;
  using R = BuyerIdentity;
  return json::record_fields<R>("BuyerIdentity", field("tipo_identificacion", &R::tipo_identificacion),
                                field("identificacion", &R::identificacion),
                                field("razon_social", &R::razon_social), field("direccion", &R::direccion));
}

}  // namespace mq::clients
