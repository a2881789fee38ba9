#include "core/command/spoken_failure.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "core/log/log.hpp"

namespace mq::command {
namespace {

constexpr std::string_view kFullDisk = "el disco está lleno; libera espacio e intenta de nuevo.";
constexpr std::string_view kDiskFailed =
    "el disco no pudo leer o escribir los datos; revisa el disco y su espacio libre.";
constexpr std::string_view kNoServer = "no se encontró el servidor; revisa la conexión a internet.";
constexpr std::string_view kNoConnection = "no se pudo conectar con el servidor; revisa la conexión a internet.";
constexpr std::string_view kSlowServer = "el servidor tardó demasiado en responder; intenta de nuevo.";
constexpr std::string_view kCutConnection = "la conexión se cortó antes de terminar; intenta de nuevo.";
constexpr std::string_view kBadCertificate = "el certificado del servidor no es válido; revisa la fecha del equipo.";
constexpr std::string_view kNotJson = "el texto recibido no es JSON válido.";
// The JSON reader's text: its position is kept, the bytes it quotes never.
constexpr std::string_view kJsonReaderText = "parse error at line ";

constexpr std::array kForeignFailures = {
    // The engine.
    ForeignFailure{"UNIQUE constraint failed", "ya hay un registro guardado con el mismo identificador."},
    ForeignFailure{"NOT NULL constraint failed", "falta un dato obligatorio."},
    ForeignFailure{"CHECK constraint failed", "un dato no cumple las reglas del registro."},
    ForeignFailure{"FOREIGN KEY constraint failed", "el registro depende de otro que no existe."},
    ForeignFailure{"Expression tree is too large", "la búsqueda es demasiado grande; usa menos términos."},
    ForeignFailure{"LIKE or GLOB pattern too complex", "el texto de búsqueda es demasiado complejo; acórtalo."},
    ForeignFailure{"too many SQL variables", "la consulta abarca demasiados elementos; selecciona menos."},
    ForeignFailure{"too many terms in compound SELECT", "la consulta abarca demasiados elementos; selecciona menos."},
    ForeignFailure{"parser stack overflow", "la consulta es demasiado compleja; selecciona menos."},
    ForeignFailure{"string or blob too big", "el dato es demasiado grande para guardarse."},
    ForeignFailure{"disk I/O error", kDiskFailed},
    ForeignFailure{"database or disk is full", kFullDisk},
    ForeignFailure{"database disk image is malformed",
                   "el archivo de la base de datos está dañado; restaura una copia de respaldo."},
    ForeignFailure{"file is not a database", "el archivo no es una base de datos de este programa."},
    ForeignFailure{"attempt to write a readonly database",
                   "la base de datos es de solo lectura; revisa los permisos de su carpeta."},
    ForeignFailure{"unable to open database file", "no se pudo abrir el archivo de la base de datos."},
    ForeignFailure{"out of memory", "el equipo se quedó sin memoria; cierra otros programas e intenta de nuevo."},
    // The system (errno).
    ForeignFailure{"No such file or directory", "el archivo o la carpeta no existe."},
    ForeignFailure{"Not a directory", "una parte de la ruta no es una carpeta."},
    ForeignFailure{"Is a directory", "la ruta es una carpeta, no un archivo."},
    ForeignFailure{"Permission denied", "no hay permiso para usar el archivo o la carpeta."},
    ForeignFailure{"Operation not permitted", "el sistema no permitió la operación."},
    ForeignFailure{"No such device or address", "el dispositivo no está conectado o no existe."},
    ForeignFailure{"No such device", "el dispositivo no está conectado o no existe."},
    ForeignFailure{"No space left on device", kFullDisk},
    ForeignFailure{"Disk quota exceeded", kFullDisk},
    ForeignFailure{"Read-only file system", "el disco es de solo lectura."},
    ForeignFailure{"File exists", "ya existe un archivo con ese nombre."},
    ForeignFailure{"Device or resource busy", "el dispositivo está ocupado; intenta de nuevo en unos segundos."},
    ForeignFailure{"Input/output error", kDiskFailed},
    ForeignFailure{"File name too long", "el nombre o la ruta del archivo es demasiado largo."},
    ForeignFailure{"Too many open files", "el programa tiene demasiados archivos abiertos; reinícialo."},
    ForeignFailure{"Inappropriate ioctl for device", "el dispositivo no es del tipo esperado."},
    ForeignFailure{"Resource temporarily unavailable", "el recurso no está disponible ahora; intenta de nuevo."},
    ForeignFailure{"Connection refused", "el equipo remoto rechazó la conexión."},
    ForeignFailure{"Connection reset by peer", kCutConnection},
    ForeignFailure{"Broken pipe", kCutConnection},
    ForeignFailure{"Connection timed out", kSlowServer},
    ForeignFailure{"Network is unreachable", "no hay red disponible; revisa la conexión."},
    ForeignFailure{"No route to host", "no hay camino de red hasta el equipo; revisa la conexión."},
    // The HTTP transport.
    ForeignFailure{"Could not resolve proxy", "no se encontró el proxy configurado."},
    ForeignFailure{"Couldn't resolve proxy name", "no se encontró el proxy configurado."},
    ForeignFailure{"Could not resolve host", kNoServer},
    ForeignFailure{"Couldn't resolve host name", kNoServer},
    ForeignFailure{"Failed to connect to", kNoConnection},
    ForeignFailure{"Couldn't connect to server", kNoConnection},
    ForeignFailure{"Operation timed out", kSlowServer},
    ForeignFailure{"Timeout was reached", kSlowServer},
    ForeignFailure{"Connection timeout", kSlowServer},
    ForeignFailure{"SSL certificate problem", kBadCertificate},
    ForeignFailure{"SSL peer certificate or SSH remote key was not OK", kBadCertificate},
    ForeignFailure{"SSL connect error", "no se pudo establecer la conexión segura con el servidor."},
    ForeignFailure{"Empty reply from server", "el servidor no respondió; intenta de nuevo."},
    ForeignFailure{"Server returned nothing", "el servidor no respondió; intenta de nuevo."},
    ForeignFailure{"Failure when receiving data from the peer", kCutConnection},
    ForeignFailure{"Recv failure", kCutConnection},
    ForeignFailure{"Failed sending data to the peer", kCutConnection},
    ForeignFailure{"Send failure", kCutConnection},
    // The JSON reader.
    ForeignFailure{kJsonReaderText, kNotJson},
    ForeignFailure{"syntax error while parsing", kNotJson},
    ForeignFailure{"recursion limit exceeded", "el JSON recibido tiene demasiados niveles anidados."},
};

struct ReasonPhrase {
  std::string_view english;
  std::string_view spanish;
};

constexpr std::array kReasonPhrases = {
    ReasonPhrase{"Bad Request", "solicitud rechazada"},
    ReasonPhrase{"Unauthorized", "sin autorización"},
    ReasonPhrase{"Payment Required", "pago requerido"},
    ReasonPhrase{"Forbidden", "acceso denegado"},
    ReasonPhrase{"Not Found", "no encontrado"},
    ReasonPhrase{"Method Not Allowed", "método no permitido"},
    ReasonPhrase{"Request Timeout", "tiempo de espera agotado"},
    ReasonPhrase{"Conflict", "conflicto"},
    ReasonPhrase{"Gone", "ya no existe"},
    ReasonPhrase{"Payload Too Large", "solicitud demasiado grande"},
    ReasonPhrase{"Unprocessable Entity", "datos no aceptados"},
    ReasonPhrase{"Unprocessable Content", "datos no aceptados"},
    ReasonPhrase{"Too Many Requests", "demasiadas solicitudes"},
    ReasonPhrase{"Internal Server Error", "error interno del servidor"},
    ReasonPhrase{"Not Implemented", "no disponible"},
    ReasonPhrase{"Bad Gateway", "pasarela inválida"},
    ReasonPhrase{"Service Unavailable", "servicio no disponible"},
    ReasonPhrase{"Gateway Timeout", "la pasarela no respondió a tiempo"},
    ReasonPhrase{"<unknown status code>", "estado desconocido"},
};

// "400 Bad Request" → "400 (solicitud rechazada)", and "(401 Unauthorized)"
// → "(401, sin autorización)", each one in the text.
std::string with_spanish_reasons(std::string text) {
  for (const ReasonPhrase& r : kReasonPhrases) {
    std::size_t from = 0;
    while ((from = text.find(r.english, from)) != std::string::npos) {
      const bool after_status = from >= 4 && text[from - 1] == ' ' &&
                                std::isdigit(static_cast<unsigned char>(text[from - 2])) != 0 &&
                                std::isdigit(static_cast<unsigned char>(text[from - 3])) != 0 &&
                                std::isdigit(static_cast<unsigned char>(text[from - 4])) != 0;
      if (!after_status) {
        from += r.english.size();
        continue;
      }
      // Inside parentheses already, the name follows the status after a comma.
      const bool closes = from + r.english.size() < text.size() && text[from + r.english.size()] == ')';
      std::string spanish(closes ? ", " : "(");
      spanish.append(r.spanish);
      if (!closes) spanish.push_back(')');
      const std::size_t at = closes ? from - 1 : from;
      text.replace(at, r.english.size() + (closes ? 1 : 0), spanish);
      from = at + spanish.size();
    }
  }
  return text;
}

// Where a ")" closes a parenthesis opened before `from`, or npos.
std::size_t unopened_parenthesis(std::string_view text, std::size_t from) {
  int depth = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && depth-- == 0) return i;
  }
  return std::string_view::npos;
}

// "parse error at line 3, column 14: ..." → the sentence with the line and column.
std::string json_reader_sentence(std::string_view english) {
  std::string_view rest = english.substr(kJsonReaderText.size());
  const auto number = [&rest]() -> std::string {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    std::string digits(rest.substr(0, n));
    rest.remove_prefix(n);
    return digits;
  };
  const std::string line = number();
  if (line.empty() || !rest.starts_with(", column ")) return std::string(kNotJson);
  rest.remove_prefix(9);
  const std::string column = number();
  if (column.empty()) return std::string(kNotJson);
  return fmt::format("el texto recibido no es JSON válido (línea {}, columna {}).", line, column);
}

}  // namespace

std::span<const ForeignFailure> foreign_failures() { return kForeignFailures; }

std::string spoken_failure(std::string_view message) {
  std::string text;
  while (!message.empty()) {
    std::size_t first = std::string_view::npos;
    const ForeignFailure* found = nullptr;
    for (const ForeignFailure& f : kForeignFailures) {
      const std::size_t at = message.find(f.english);
      if (at < first) {
        first = at;
        found = &f;
      }
    }
    if (found == nullptr) {
      text += message;
      break;
    }
    text += message.substr(0, first);
    // The library's text runs to the end, or to where the program's own
    // text goes on: a closing parenthesis, an excerpt after " => " or " | ",
    // another failure after " / ", the next line.
    std::string_view rest = message.substr(first);
    std::size_t end = rest.size();
    for (std::string_view stop :
         {std::string_view(" => "), std::string_view(" | "), std::string_view(" / "), std::string_view("\n")}) {
      end = std::min(end, rest.find(stop, found->english.size()));
    }
    end = std::min(end, unopened_parenthesis(rest, found->english.size()));
    std::string sentence(found->sentence);
    if (found->english == kJsonReaderText) sentence = json_reader_sentence(rest.substr(0, end));
    // A sentence that opens the message opens with a capital.
    if (text.empty() && sentence.front() >= 'a' && sentence.front() <= 'z') sentence.front() -= 'a' - 'A';
    if (end < rest.size() && sentence.ends_with('.')) sentence.pop_back();
    text += sentence;
    message = rest.substr(end);
  }
  return with_spanish_reasons(std::move(text));
}

std::string spoken_refusal(std::string_view message) {
  std::string spoken = spoken_failure(message);
  if (spoken != message) log::warn("comandos", "Detalle de la falla: {}", message);
  return spoken;
}

}  // namespace mq::command
