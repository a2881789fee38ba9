// The English texts of the engine, the system, the HTTP transport and the
// JSON reader, as those libraries really give them, put into the program's
// own sentences behind the Spanish head of a refusal, on the page's answer.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/command/invocation.hpp"
#include "core/command/spoken_failure.hpp"
#include "core/json/json.hpp"

namespace mq {
namespace {

// The engine's own message for a statement run on a fresh memory database.
std::string engine_text(const std::string& setup, const std::string& failing) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(raw, setup.c_str(), nullptr, nullptr, nullptr);
  sqlite3_limit(raw, SQLITE_LIMIT_EXPR_DEPTH, 10);
  sqlite3_limit(raw, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 5);
  sqlite3_exec(raw, failing.c_str(), nullptr, nullptr, nullptr);
  std::string text = sqlite3_errmsg(raw);
  sqlite3_close(raw);
  return text;
}

TEST(SpokenFailure, EachForeignFailureReadsAsTheProgramsSentence) {
  struct Case {
    std::string english;
    std::string spoken;
  };
  const std::vector<Case> cases = {
      {engine_text("CREATE TABLE t (id TEXT PRIMARY KEY); INSERT INTO t VALUES ('a')", "INSERT INTO t VALUES ('a')"),
       "ya hay un registro guardado con el mismo identificador."},
      {engine_text("", "SELECT 1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1"),
       "la búsqueda es demasiado grande; usa menos términos."},
      {engine_text("", "SELECT 'abc' LIKE 'abcdefghij'"), "el texto de búsqueda es demasiado complejo; acórtalo."},
      {sqlite3_errstr(SQLITE_IOERR), "el disco no pudo leer o escribir los datos; revisa el disco y su espacio libre."},
      {sqlite3_errstr(SQLITE_FULL), "el disco está lleno; libera espacio e intenta de nuevo."},
      {sqlite3_errstr(SQLITE_NOTADB), "el archivo no es una base de datos de este programa."},
      {std::strerror(ENOTDIR), "una parte de la ruta no es una carpeta."},
      {std::strerror(ENXIO), "el dispositivo no está conectado o no existe."},
      {std::strerror(ENOSPC), "el disco está lleno; libera espacio e intenta de nuevo."},
      {std::strerror(EACCES), "no hay permiso para usar el archivo o la carpeta."},
      {"Could not resolve host: api.example.invalid", "no se encontró el servidor; revisa la conexión a internet."},
      {"Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
       "no se pudo conectar con el servidor; revisa la conexión a internet."},
      {"SSL certificate problem: certificate has expired",
       "el certificado del servidor no es válido; revisa la fecha del equipo."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(command::spoken_failure("Error guardando: " + c.english), "Error guardando: " + c.spoken);
  }
  // Every row of the table reads as Spanish of its own: no English is left.
  for (const command::ForeignFailure& f : command::foreign_failures()) {
    const std::string spoken = command::spoken_failure("Error: " + std::string(f.english) + ": detalle");
    EXPECT_EQ(spoken, "Error: " + std::string(f.sentence));
  }
  // The program's own text after the library's stays: a closing
  // parenthesis, an excerpt; the JSON reader's position stays, its bytes go.
  EXPECT_EQ(command::spoken_failure("Falló la comunicación con el servidor (Empty reply from server)."),
            "Falló la comunicación con el servidor (el servidor no respondió; intenta de nuevo).");
  EXPECT_EQ(command::spoken_failure("Error: " + engine_text("", "SELECT 1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1") +
                                    " => consulta"),
            "Error: la búsqueda es demasiado grande; usa menos términos => consulta");
  EXPECT_EQ(command::spoken_failure("Respuesta no es JSON: " + json::parse("{\"pin\":\"4321\" x").error().message +
                                    " => cuerpo"),
            "Respuesta no es JSON: el texto recibido no es JSON válido (línea 1, columna 15) => cuerpo");
  // A reason phrase after its status, and only there.
  EXPECT_EQ(command::spoken_failure("El servidor respondió 400 Bad Request"),
            "El servidor respondió 400 (solicitud rechazada)");
  EXPECT_EQ(command::spoken_failure("Error registrando estación (401 Unauthorized)"),
            "Error registrando estación (401, sin autorización)");
  EXPECT_EQ(command::spoken_failure("Producto «Not Found» sin stock"), "Producto «Not Found» sin stock");
}

TEST(SpokenFailure, ThePageAnswerCarriesTheSentence) {
  command::Answer got;
  command::Reply reply([&got](command::Answer a) { got = std::move(a); });
  reply.reject("Error creando cotizacion: UNIQUE constraint failed: quotations.local_id");
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.json, "\"Error creando cotizacion: ya hay un registro guardado con el mismo identificador.\"");
}

}  // namespace
}  // namespace mq
