// A failure's sentence is chosen by its code where it happens: the engine's,
// the system's, the transport's and an HTTP status each have the program's
// own words, the library's English stays beside them for the log, and a
// finished sentence is never searched, so the shop's own text in a refusal
// stays as it was written.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cloud/http_client.hpp"
#include "cloud/status_reason.hpp"
#include "core/command/invocation.hpp"
#include "core/command/spoken_failure.hpp"
#include "core/db/conn.hpp"
#include "core/failure/failure.hpp"
#include "core/json/json.hpp"
#include "support/temp_dir.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;

// Spanish of the program's own: lower case at the start (it follows a
// context), no English of the library left in it.
void expect_programs_words(std::string_view sentence, std::string_view english) {
  ASSERT_FALSE(sentence.empty());
  EXPECT_TRUE(sentence.front() >= 'a' && sentence.front() <= 'z') << sentence;
  if (!english.empty()) EXPECT_EQ(sentence.find(english), std::string_view::npos) << sentence;
}

TEST(FailureWords, EveryCodeHasTheProgramsSentence) {
  for (int primary = 1; primary <= SQLITE_NOTADB; ++primary) {
    SCOPED_TRACE(primary);
    expect_programs_words(db::engine_sentence(primary), sqlite3_errstr(primary));
    EXPECT_TRUE(db::engine_sentence(primary).ends_with('.'));
  }
  for (int err = 1; err < 134; ++err) {
    SCOPED_TRACE(err);
    expect_programs_words(system_sentence(err), std::strerror(err));
    EXPECT_TRUE(system_sentence(err).ends_with('.'));
    EXPECT_EQ(std::string(system_clause(err)) + ".", system_sentence(err));
  }
  for (int curl = 1; curl < 100; ++curl) {
    SCOPED_TRACE(curl);
    expect_programs_words(cloud::transport_sentence(curl), {});
    EXPECT_FALSE(cloud::transport_sentence(curl).ends_with('.'));
  }
  for (std::uint16_t status = 100; status < 600; ++status) {
    SCOPED_TRACE(status);
    expect_programs_words(cloud::status_name(status), {});
  }
  EXPECT_EQ(cloud::status_with_reason(401), "401, sin autorización");
  EXPECT_EQ(cloud::status_with_reason(599), "599, error del servidor");

  // A damaged file only where the engine found one; a failed read or write
  // asks to try again and never to restore a backup.
  for (const int damaged : {SQLITE_CORRUPT, SQLITE_CORRUPT_INDEX, SQLITE_CORRUPT_SEQUENCE}) {
    EXPECT_EQ(db::engine_sentence(damaged), "el archivo de la base de datos está dañado; restaura una copia de respaldo.");
  }
  for (const int passing : {SQLITE_IOERR, SQLITE_IOERR_READ, SQLITE_IOERR_SHORT_READ, SQLITE_IOERR_WRITE,
                            SQLITE_IOERR_FSYNC, SQLITE_IOERR_LOCK, SQLITE_PROTOCOL, SQLITE_BUSY}) {
    SCOPED_TRACE(passing);
    const std::string_view sentence = db::engine_sentence(passing);
    EXPECT_EQ(sentence.find("dañad"), std::string_view::npos);
    EXPECT_EQ(sentence.find("respaldo"), std::string_view::npos);
    EXPECT_NE(sentence.find("intenta de nuevo"), std::string_view::npos);
  }
  EXPECT_EQ(db::engine_sentence(SQLITE_CONSTRAINT_UNIQUE), "ya hay un registro guardado con el mismo identificador.");
  EXPECT_EQ(db::engine_sentence(SQLITE_CONSTRAINT_NOTNULL), "falta un dato obligatorio.");
  EXPECT_EQ(db::engine_sentence(SQLITE_CONSTRAINT_FOREIGNKEY), "el registro depende de otro que no existe.");
}

TEST(FailureWords, AFailureKeepsItsCodeAndItsEnglishBesideTheSentence) {
  const std::unique_ptr<db::Conn> c = [] {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    return std::make_unique<db::Conn>(raw);
  }();
  ASSERT_TRUE(c->exec("CREATE TABLE t (id TEXT PRIMARY KEY); INSERT INTO t VALUES ('a')").ok());
  auto dup = c->exec("INSERT INTO t VALUES ('a')");
  ASSERT_FALSE(dup.ok());
  const Error made = db::db_error(*c, "Error creando cotizacion");
  EXPECT_EQ(made.message, "Error creando cotizacion: ya hay un registro guardado con el mismo identificador.");
  EXPECT_EQ(made.kind, ErrorKind::Constraint);
  EXPECT_EQ(made.origin, ErrorOrigin::Engine);
  EXPECT_EQ(made.code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(made.detail, "UNIQUE constraint failed: t.id");
  // A context put before it later keeps all of that.
  const Error wrapped = failure_in("Producto «Jabón»", made);
  EXPECT_EQ(wrapped.code, made.code);
  EXPECT_EQ(wrapped.detail, made.detail);
  EXPECT_EQ(wrapped.message, "Producto «Jabón»: " + made.message);

  const Error missing = system_failure(ENOENT, "No se pudo abrir /x/y");
  EXPECT_EQ(missing.message, "No se pudo abrir /x/y: el archivo o la carpeta no existe.");
  EXPECT_EQ(missing.kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.detail, std::strerror(ENOENT));
  EXPECT_EQ(system_failure(std::make_error_code(std::errc::no_space_on_device)).message,
            "el disco está lleno; libera espacio e intenta de nuevo.");

  // The JSON reader's position stays, the bytes it read never reach the text.
  const Error unread = json::parse("{\"pin\":\"4321\" x").error();
  EXPECT_EQ(unread.message, "el texto recibido no es JSON válido (línea 1, columna 15).");
  EXPECT_EQ(unread.detail.find("4321"), std::string::npos);
}

TEST(FailureWords, ARefusalIsNeverRewordedFromItsText) {
  command::Answer got;
  command::Reply reply([&got](command::Answer a) { got = std::move(a); });
  // The shop's own words that look like a library's: sent as written, whole.
  const std::string shop =
      "Stock insuficiente para 'Jabón Input/output error 1kg': disponible 0.00, solicitado 1.00 "
      "(UNIQUE constraint failed / 401 Unauthorized / Could not resolve host)";
  reply.reject_failure(Error{shop});
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.json, json::write_text(json::Json(shop)));

  // A foreign sentence alone opens the answer with a capital; the context,
  // the shop's text in it, stays.
  Error alone = system_failure(ENOSPC);
  EXPECT_EQ(command::spoken_refusal(alone), "El disco está lleno; libera espacio e intenta de nuevo.");
  Error quoted = system_failure(EIO, "Error guardando «disk I/O error» de la tienda");
  EXPECT_EQ(command::spoken_refusal(quoted),
            "Error guardando «disk I/O error» de la tienda: el disco no pudo leer o escribir los datos esta vez; "
            "intenta de nuevo y, si se repite, revisa el disco.");
  // The program's own sentence that starts in lower case is left so.
  EXPECT_EQ(command::spoken_refusal(Error{"productId requerido"}), "productId requerido");
}

// A file layer that fails every read of the main database while armed: a
// passing fault of the disk, the file itself whole.
std::atomic<bool> g_reads_fail{false};
sqlite3_vfs* g_base_vfs = nullptr;
const sqlite3_io_methods* g_real_methods = nullptr;
sqlite3_io_methods g_failing_methods;

int failing_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  if (g_reads_fail.load()) return SQLITE_IOERR_READ;
  return g_real_methods->xRead(file, buffer, amount, offset);
}

int failing_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  const int rc = g_base_vfs->xOpen(g_base_vfs, name, file, flags, out_flags);
  if (rc == SQLITE_OK && file->pMethods != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
    if (g_real_methods == nullptr) {
      g_real_methods = file->pMethods;
      g_failing_methods = *g_real_methods;
      g_failing_methods.xRead = &failing_read;
    }
    if (file->pMethods == g_real_methods) file->pMethods = &g_failing_methods;
  }
  return rc;
}

constexpr const char* kFailingReadsVfs = "mq-failing-reads";

void install_failing_reads() {
  static sqlite3_vfs layer = [] {
    g_base_vfs = sqlite3_vfs_find(nullptr);
    sqlite3_vfs copy = *g_base_vfs;
    copy.zName = kFailingReadsVfs;
    copy.xOpen = &failing_open;
    return copy;
  }();
  if (sqlite3_vfs_find(kFailingReadsVfs) == nullptr) sqlite3_vfs_register(&layer, 0);
}

std::unique_ptr<db::Conn> open_through(const fs::path& file, const char* vfs) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
  return std::make_unique<db::Conn>(raw);
}

TEST(FailureWords, AFailedReadAndADamagedFileAreToldApart) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "tienda.db";
  {
    auto c = open_through(file, nullptr);
    ASSERT_TRUE(c->exec("CREATE TABLE ventas (id INTEGER PRIMARY KEY, nota TEXT)").ok());
    ASSERT_TRUE(c->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                        "INSERT INTO ventas (nota) SELECT printf('%0200d', i) FROM n")
                    .ok());
  }
  install_failing_reads();
  {
    auto c = open_through(file, kFailingReadsVfs);
    g_reads_fail = true;
    auto read = c->prepare("SELECT count(*) FROM ventas");
    g_reads_fail = false;
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code & 0xff, SQLITE_IOERR);
    EXPECT_NE(read.error().kind, ErrorKind::Corrupt);
    EXPECT_EQ(read.error().message.find("dañad"), std::string::npos) << read.error().message;
    EXPECT_NE(read.error().message.find("intenta de nuevo"), std::string::npos) << read.error().message;
    // The disk whole again, the same file reads.
    auto again = c->prepare("SELECT count(*) FROM ventas");
    ASSERT_TRUE(again.ok()) << again.error().message;
    ASSERT_TRUE(again->step().ok());
    EXPECT_EQ(again->int64(0), 2000);
  }
  {
    // Pages of the table overwritten: the engine finds the file damaged.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(4096);
    out << std::string(8 * 4096, '\x5a');
  }
  auto c = open_through(file, nullptr);
  Error damaged{""};
  if (auto read = c->prepare("SELECT sum(length(nota)) FROM ventas"); !read.ok()) {
    damaged = read.error();
  } else {
    auto step = read->step();
    ASSERT_FALSE(step.ok());
    damaged = step.error();
  }
  EXPECT_EQ(damaged.kind, ErrorKind::Corrupt);
  EXPECT_NE(damaged.message.find("dañado; restaura una copia de respaldo"), std::string::npos) << damaged.message;
  EXPECT_FALSE(damaged.detail.empty());
}

}  // namespace
}  // namespace mq
