// The cloud's document services (sale documents, e-mail, WhatsApp,
// withholdings, annulment): their base address and the JSON post they share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::cloud {

// resolve_cloud_base_url without a trailing "/desktop-sync/v1" (with or
// without its "/") and without trailing "/". The caller holds the lock.
Result<std::string> read_cloud_base_url(db::Conn& c);

// POSTs `body` to base + "/" + path (its leading "/" dropped) with the token
// and answers the cloud's JSON (a body that is not JSON reads as {}). Errors:
// "Sin conexión con la nube: …" when nothing came back; for a status outside
// 2xx its "message", else its "error", else "La nube rechazó la solicitud",
// then " (status)"; for a 2xx with "success": false its "message", else its
// "error", else "No se pudo completar la acción".
Result<json::Json> post_cloud_json(std::string_view path, const json::Json& body, const std::string& token,
                                   const std::string& base_url);

// The text under `key` when the answer is an object holding a JSON string
// there.
std::optional<std::string> cloud_text_member(const json::Json& answer, const char* key);

}  // namespace mq::cloud
