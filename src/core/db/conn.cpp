// The connection's set-up: its opening and closing, exec(), what it tells of
// itself, and the database errors built from it (the other topics: conn.hpp).
#include "core/db/conn.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <string_view>

#include "core/db/conn_detail.hpp"
#include "core/db/write_faults.hpp"

namespace mq::db {

namespace {

// What every step of a writer answers once a failing disk let it neither
// read a commit back nor open its file again.
constexpr std::string_view kClosedByDisk =
    "la base de datos quedó cerrada porque el disco dejó de responder; cierra el programa y revisa el disco";

ErrorKind kind_for(int rc) {
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return ErrorKind::Busy;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return ErrorKind::Corrupt;
  if (primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH) return ErrorKind::Constraint;
  return ErrorKind::Database;
}

}  // namespace

std::string_view engine_sentence(int code) {
  switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_ROWID: return "ya hay un registro guardado con el mismo identificador.";
    case SQLITE_CONSTRAINT_NOTNULL: return "falta un dato obligatorio.";
    case SQLITE_CONSTRAINT_FOREIGNKEY: return "el registro depende de otro que no existe.";
    case SQLITE_IOERR_READ:
    case SQLITE_IOERR_SHORT_READ: return "no se pudo leer el disco esta vez; intenta de nuevo.";
    case SQLITE_IOERR_NOMEM: return "el equipo se quedó sin memoria; cierra otros programas e intenta de nuevo.";
    case SQLITE_READONLY_DBMOVED: return "el archivo de la base de datos se movió mientras estaba abierto; reinicia el programa.";
    default: break;
  }
  switch (code & 0xff) {
    case SQLITE_ERROR: return "la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.";
    case SQLITE_INTERNAL: return "la base de datos falló por dentro; reinicia el programa.";
    case SQLITE_PERM: return "no hay permiso para usar el archivo de la base de datos.";
    case SQLITE_ABORT: return "la operación se canceló; intenta de nuevo.";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL: return "la base de datos está ocupada; intenta de nuevo en unos segundos.";
    case SQLITE_NOMEM: return "el equipo se quedó sin memoria; cierra otros programas e intenta de nuevo.";
    case SQLITE_READONLY: return "la base de datos es de solo lectura; revisa los permisos de su carpeta.";
    case SQLITE_INTERRUPT: return "la operación se interrumpió; intenta de nuevo.";
    case SQLITE_IOERR: return "no se pudo leer o escribir el disco esta vez; intenta de nuevo y, si se repite, revisa el disco y su espacio libre.";
    case SQLITE_CORRUPT: return "el archivo de la base de datos está dañado; restaura una copia de respaldo.";
    case SQLITE_NOTFOUND: return "la base de datos no reconoce la operación pedida.";
    case SQLITE_FULL: return "el disco está lleno; libera espacio e intenta de nuevo.";
    case SQLITE_CANTOPEN: return "no se pudo abrir el archivo de la base de datos.";
    case SQLITE_EMPTY:
    case SQLITE_SCHEMA: return "la forma de la base de datos cambió mientras se usaba; intenta de nuevo.";
    case SQLITE_TOOBIG: return "el dato es demasiado grande para guardarse.";
    case SQLITE_CONSTRAINT: return "un dato no cumple las reglas del registro.";
    case SQLITE_MISMATCH: return "un dato no es del tipo que el registro espera.";
    case SQLITE_MISUSE: return "la base de datos se usó fuera de orden; reinicia el programa.";
    case SQLITE_NOLFS: return "el disco no admite un archivo tan grande.";
    case SQLITE_AUTH: return "la base de datos no autorizó la operación.";
    case SQLITE_FORMAT:
    case SQLITE_RANGE: return "un dato de la consulta está fuera de rango.";
    case SQLITE_NOTADB: return "el archivo no es una base de datos de este programa.";
    default: return "la base de datos no pudo completar la operación.";
  }
}

namespace detail {

bool is_blank(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' && *p != '\v') return false;
  }
  return true;
}

}  // namespace detail

Conn::Conn(sqlite3* raw) : m_db(raw) {
  static std::atomic<std::uint64_t> opened{0};
  m_serial = opened.fetch_add(1, std::memory_order_relaxed) + 1;
  detail::note_opened(this);
  if (m_db != nullptr) sqlite3_preupdate_hook(m_db, &Conn::note_change, this);
}

Conn::~Conn() {
  detail::note_closed(this);
  clear_statement_cache();
  if (m_db != nullptr) sqlite3_close_v2(m_db);
}

Result<void> Conn::exec(std::string_view sql) {
  const std::string text(sql);
  forget_changes_if_autocommit();
  const bool inside = in_transaction() && !detail::ends_transaction(text.c_str());
  Result<void> done = success();
  if (WriteFaults* faults = detail::faults_for(this)) {
    done = detail::exec_counting_writes(*this, *faults, text);
  } else if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    done = db_error(*this);
  }
  if (done.ok() || done.error().message == kWriteFaultMessage || m_db == nullptr ||
      !detail::commit_may_be_on_disk(sqlite3_errcode(m_db))) {
    return done;
  }
  return settle_failed_step(std::move(done).error(), inside);
}

std::int64_t Conn::last_insert_rowid() const {
  if (m_settled) return m_settled->rowid;
  return m_db != nullptr ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Conn::changes() const {
  if (m_settled) return m_settled->changes;
  return m_db != nullptr ? sqlite3_changes(m_db) : 0;
}

bool Conn::in_transaction() const { return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0; }

std::string Conn::last_error_message() const {
  return m_db != nullptr ? std::string(sqlite3_errmsg(m_db)) : std::string(kClosedByDisk);
}

std::string Conn::file_name() const {
  const char* name = m_db != nullptr ? sqlite3_db_filename(m_db, "main") : nullptr;
  return name != nullptr ? std::string(name) : std::string();
}

Result<void> Conn::close() {
  if (m_db == nullptr) return success();
  clear_statement_cache();
  if (sqlite3_close(m_db) != SQLITE_OK) return db_error(*this);
  m_db = nullptr;
  return success();
}

// ---- errors ----

Error db_error(const Conn& c, std::string_view context) {
  if (c.raw() == nullptr) {
    // Without its handle the connection's text is already the program's.
    Error closed = engine_failure(SQLITE_MISUSE, c.last_error_message(), context);
    closed.message = context.empty() ? c.last_error_message() : fmt::format("{}: {}", context, c.last_error_message());
    closed.detail.clear();
    return closed;
  }
  const int rc = sqlite3_extended_errcode(c.raw());
  // A reader that met the disk failing or a damaged page reads afresh next
  // time; so do all of them after the writer met it (a full disk among it).
  if (const int primary = rc & 0xff;
      primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    c.note_disk_failure();
  }
  if (is_stuck_index(rc)) c.note_stuck_index();
  return engine_failure(rc, c.last_error_message(), context);
}

bool is_stuck_index(int code) { return code == SQLITE_PROTOCOL || code == SQLITE_BUSY_RECOVERY; }

Error engine_failure(int rc, std::string english, std::string_view context) {
  // A SQL function of the program, or a trigger's RAISE, refuses in the
  // words its author wrote, never the engine's.
  const bool own = rc == kProgramFunctionRefusal || rc == SQLITE_CONSTRAINT_TRIGGER;
  std::string message = own ? english : std::string(engine_sentence(rc));
  if (!context.empty()) message = fmt::format("{}: {}", context, message);
  Error error{std::move(message), kind_for(rc)};
  error.origin = ErrorOrigin::Engine;
  error.code = rc;
  if (!own) error.detail = std::move(english);
  return error;
}

Error failed_integrity_check(std::string_view context, std::string_view verdict, CheckedFile file) {
  const std::string_view sentence =
      file == CheckedFile::Copy ? std::string_view("la copia está dañada y no se puede usar; elige otra copia de respaldo.")
                                : engine_sentence(SQLITE_CORRUPT);
  Error error{context.empty() ? std::string(sentence) : fmt::format("{}: {}", context, sentence), ErrorKind::Corrupt};
  error.origin = ErrorOrigin::Engine;
  error.code = SQLITE_CORRUPT;
  error.detail = verdict;
  return error;
}

Error db_error(std::string_view context, const Error& cause) {
  if (context.empty()) return cause;
  Error error = cause;
  error.message = fmt::format("{}: {}", context, cause.message);
  return error;
}

}  // namespace mq::db
