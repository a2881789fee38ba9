/*
 * Builds the error answers of a document download, turning a client failure, an absent cloud token
 * or an unreadable sale into fixed Spanish texts, without keeping state.
 */
#include "commands/fiscal/ride/cloud_download.hpp"

namespace mq::ride {

Error http_client_build_error(const Error& cause) {
  return Error{"Error creando cliente HTTP: " + cause.message, cause.kind};
}

Result<std::string> require_cloud_session_for_download(const std::optional<std::string>& access_token) {
  if (!access_token) return Error{"No hay sesión activa en la nube. Conecte la estación para descargar."};
  return *access_token;
}

Error sale_not_found_for_pdf() { return Error{"Venta no encontrada"}; }

}  // namespace mq::ride
