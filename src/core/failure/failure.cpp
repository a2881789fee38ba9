/*
 * Turns errno numbers and std::error_code values into errors worded in Spanish, and puts context
 * before errors that already exist. Both system_failure overloads meet in the errno one, which
 * takes its wording from system_sentence. Every sentence there ends with a one-byte period, and
 * system_clause relies on that shape. The remaining functions shape text for display or for the
 * log, and nothing here keeps state.
 */
#include "core/failure/failure.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace mq {

// The views returned point to string literals, so they stay valid after the call. A new case must
// end with "." because system_clause cuts the last byte without looking at it.
std::string_view system_sentence(int err) {
  switch (err) {
    case ENOENT: return "el archivo o la carpeta no existe.";
    case ENOTDIR: return "una parte de la ruta no es una carpeta.";
    case EISDIR: return "la ruta es una carpeta, no un archivo.";
    case EACCES: return "no hay permiso para usar el archivo o la carpeta.";
    case EPERM: return "el sistema no permitió la operación.";
    case ENXIO:
    case ENODEV: return "el dispositivo no está conectado o no existe.";
    case ENOSPC:
    case EDQUOT: return "el disco está lleno; libera espacio e intenta de nuevo.";
    case EROFS: return "el disco es de solo lectura.";
    case EEXIST: return "ya existe un archivo con ese nombre.";
    case EBUSY: return "el dispositivo está ocupado; intenta de nuevo en unos segundos.";
    case EIO: return "el disco no pudo leer o escribir los datos esta vez; intenta de nuevo y, si se repite, revisa el disco.";
    case ENAMETOOLONG: return "el nombre o la ruta del archivo es demasiado largo.";
    case EMFILE:
    case ENFILE: return "el programa tiene demasiados archivos abiertos; reinícialo.";
    case ENOTTY: return "el dispositivo no es del tipo esperado.";
    // On Linux EWOULDBLOCK has the same number, so this case serves both names; a second label for
    // it would not compile there.
    case EAGAIN: return "el recurso no está disponible ahora; intenta de nuevo.";
    case ECONNREFUSED: return "el equipo remoto rechazó la conexión.";
    case ECONNRESET:
    case EPIPE: return "la conexión se cortó antes de terminar; intenta de nuevo.";
    case ETIMEDOUT: return "el servidor tardó demasiado en responder; intenta de nuevo.";
    case ENETUNREACH:
    case ENETDOWN: return "no hay red disponible; revisa la conexión.";
    case EHOSTUNREACH: return "no hay camino de red hasta el equipo; revisa la conexión.";
    case EADDRINUSE: return "la dirección o el puerto ya está en uso.";
    case EADDRNOTAVAIL: return "la dirección de red no está disponible en este equipo.";
    case ENOMEM: return "el equipo se quedó sin memoria; cierra otros programas e intenta de nuevo.";
    case EXDEV: return "el archivo no se puede mover entre discos distintos.";
    case ENOTEMPTY: return "la carpeta no está vacía.";
    case ELOOP: return "la ruta tiene demasiados enlaces.";
    case EINVAL: return "el sistema rechazó un dato de la operación.";
    case EFBIG: return "el archivo es demasiado grande.";
    case ETXTBSY: return "el archivo está en uso por otro programa.";
    case ENOEXEC: return "el archivo no es un programa que este equipo pueda ejecutar.";
    case EINTR: return "la operación se interrumpió; intenta de nuevo.";
    case ESPIPE: return "el archivo no admite esa lectura.";
    case EBADF: return "el archivo ya estaba cerrado.";
    case ECHILD: return "el proceso hijo ya no existe.";
    case ESRCH: return "el proceso ya no existe.";
    case E2BIG: return "la lista de datos del programa es demasiado larga.";
    default: return "el sistema no pudo completar la operación.";
  }
}

std::string_view system_clause(int err) {
  std::string_view sentence = system_sentence(err);
  sentence.remove_suffix(1);
  return sentence;
}

Error system_failure(int err, std::string_view context) {
  const std::string_view sentence = system_sentence(err);
  // With ENOSPC and the context "copia" the message starts "copia: el disco está lleno"; without a
  // context the separator is left out too.
  Error e{context.empty() ? std::string(sentence) : fmt::format("{}: {}", context, sentence),
          err == ENOENT ? ErrorKind::NotFound : ErrorKind::Other};
  e.origin = ErrorOrigin::System;
  e.code = err;
  e.detail = std::strerror(err);
  return e;
}

Error system_failure(const std::error_code& ec, std::string_view context) {
  // In these two categories the number is an errno on POSIX systems. In another category the same
  // number can mean something else, so it must not reach the errno switch.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return system_failure(ec.value(), context);
  }
  return Error{context.empty() ? ec.message() : fmt::format("{}: {}", context, ec.message())};
}

Error failure_in(std::string_view context, Error cause) {
  // Only the message changes. Nested calls read from the outside in: context "a" around context
  // "b" gives "a: b: " and then the cause.
  if (!context.empty()) cause.message = fmt::format("{}: {}", context, cause.message);
  return cause;
}

std::string with_final_period(std::string_view text) {
  std::string sentence(text);
  // Only a period counts as an ending, so a text ending in "?" gets one as well, and an empty text
  // becomes ".".
  if (!sentence.ends_with('.')) sentence += '.';
  return sentence;
}

std::string logged_failure(const Error& error) {
  // Without this return, an error with no detail would be logged with an empty " []" after it.
  if (error.detail.empty()) return error.message;
  return fmt::format("{} [{}]", error.message, error.detail);
}

}  // namespace mq
