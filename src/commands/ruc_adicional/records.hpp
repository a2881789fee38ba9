// Issuers as the page and the additional-RUC commands read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::ruc_adicional {

// One issuer. The SRI portal password itself is never part of it.
struct IssuerInfo {
  std::int64_t remote_id = 0;
  std::string type;  // issuer_type: "sridata" or "rucadicional"
  std::string ruc;
  std::string legal_name;
  std::optional<std::string> comercial_name;
  std::optional<std::string> tipo_sri;
  std::optional<std::int64_t> invoice_environment;  // no default environment applied
  std::optional<std::string> dir_matriz;
  std::optional<std::string> mandatory_accounting;
  bool is_default = false;
  std::string sync_state = "synced";
  bool is_active = true;
  bool sri_clave_configured = false;
};
constexpr auto json_record(const IssuerInfo*) {
  using json::field;
  using R = IssuerInfo;
  return json::record_fields<R>(
      "IssuerInfo", field("remote_id", &R::remote_id), field("type", &R::type), field("ruc", &R::ruc),
      field("legal_name", &R::legal_name), field("comercial_name", &R::comercial_name),
      field("tipo_sri", &R::tipo_sri), field("invoice_environment", &R::invoice_environment),
      field("dir_matriz", &R::dir_matriz), field("mandatory_accounting", &R::mandatory_accounting),
      field("is_default", &R::is_default), field("sync_state", &R::sync_state), field("is_active", &R::is_active),
      field("sri_clave_configured", &R::sri_clave_configured));
}

// An additional RUC still waiting for its upload to the cloud.
struct PendingRucRow {
  std::int64_t remote_id = 0;  // provisional, negative
  std::string ruc;
  std::string legal_name;
  std::optional<std::string> comercial_name;
  std::optional<std::string> tipo_sri;
  std::optional<std::int64_t> invoice_environment;
  std::optional<std::string> dir_matriz;
};

// Of an additional RUC: whether it exists (active) and whether it is the
// default issuer.
struct RucState {
  bool exists = false;
  bool is_default = false;
};

}  // namespace mq::ruc_adicional
