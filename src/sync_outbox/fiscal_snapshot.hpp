// The fiscal state of a sale or return as the push reads it before sending
// the document's fiscal events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sync_outbox {

// NULL texts are empty.
struct FiscalSnapshot {
  std::string sri_state;
  std::string doc_name;
  std::optional<std::int64_t> sri_secuencial;
  std::string numero_autorizacion;
  std::string fecha_autorizacion;
  std::string infofactura;
  std::string clave_acceso;
  std::string receipt_type;
};
// The caller's statement selects the eight columns, named as the fields, for
// ?1 local id and ?2 company; none when no row matches. Runs on the caller's
// locked connection.
Result<std::optional<FiscalSnapshot>> read_fiscal_snapshot(db::Conn& c, std::string_view sql,
                                                           std::string_view local_id, std::int64_t empresa_id);

}  // namespace mq::sync_outbox
