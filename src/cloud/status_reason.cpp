#include "cloud/status_reason.hpp"

#include <string_view>

namespace mq::cloud {

std::string_view status_name(std::uint16_t status) {
  switch (status) {
    case 200: return "correcto";
    case 201: return "creado";
    case 202: return "aceptado";
    case 204: return "sin contenido";
    case 301:
    case 308: return "movido para siempre";
    case 302:
    case 303:
    case 307: return "movido por ahora";
    case 304: return "sin cambios";
    case 400: return "solicitud rechazada";
    case 401: return "sin autorización";
    case 402: return "pago requerido";
    case 403: return "acceso denegado";
    case 404: return "no encontrado";
    case 405: return "método no permitido";
    case 406: return "formato no aceptado";
    case 407: return "el proxy pide autorización";
    case 408: return "tiempo de espera agotado";
    case 409: return "conflicto";
    case 410: return "ya no existe";
    case 411: return "falta el tamaño de la solicitud";
    case 412: return "condición no cumplida";
    case 413: return "solicitud demasiado grande";
    case 414: return "dirección demasiado larga";
    case 415: return "tipo de contenido no aceptado";
    case 422: return "datos no aceptados";
    case 423: return "recurso bloqueado";
    case 425: return "demasiado pronto";
    case 426: return "se requiere otra versión del protocolo";
    case 428: return "falta una condición";
    case 429: return "demasiadas solicitudes";
    case 431: return "encabezados demasiado grandes";
    case 451: return "no disponible por razones legales";
    case 500: return "error interno del servidor";
    case 501: return "no disponible";
    case 502: return "pasarela inválida";
    case 503: return "servicio no disponible";
    case 504: return "la pasarela no respondió a tiempo";
    case 505: return "versión de HTTP no admitida";
    case 507: return "el servidor no tiene espacio";
    case 511: return "la red pide autorización";
    default: break;
  }
  switch (status / 100) {
    case 1: return "respuesta provisional";
    case 2: return "respuesta correcta";
    case 3: return "redirección";
    case 4: return "solicitud rechazada";
    case 5: return "error del servidor";
    default: return "estado desconocido";
  }
}

std::string status_with_reason(std::uint16_t status) {
  std::string out = std::to_string(status) + ", ";
  return out.append(status_name(status));
}

}  // namespace mq::cloud
