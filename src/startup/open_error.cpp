/*
 * Chooses the dialog text by the kind of error: busy and corrupt get fixed Spanish advice in place
 * of their message, and every other kind passes its message through unchanged.
 */
#include "startup/open_error.hpp"

namespace mq::startup {

std::string friendly_open_error(const Error& error) {
  switch (error.kind) {
    case ErrorKind::Busy:
      return "La base de datos está en uso. Es posible que otra ventana de Merquelia (o una "
             "versión anterior) siga abierta. Ciérrala o reinicia el equipo e inténtalo de nuevo.";
    case ErrorKind::Corrupt:
      return "El archivo de la base de datos parece dañado. Restaura un respaldo desde la carpeta "
             "\"backups\" (Configuración › Soporte).";
    default:
      return error.message;
  }
}

}  // namespace mq::startup
