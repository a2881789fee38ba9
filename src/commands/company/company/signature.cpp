// The stored electronic signature: its state, the file handed back to the
// page, and the pass phrase that opens it.
#include <fmt/format.h>

#include "commands/company/company/company.hpp"
#include "commands/company/company/operations.hpp"
#include "commands/company/company/settings_permission.hpp"
#include "commands/company/company/signature_file.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/log/log.hpp"
#include "core/text/base64.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "platform/secrets.hpp"

namespace mq::company {
namespace {

// Finds a stored signature by its issuer key, which leads to a row in signature_files_local with
// the file's path and to a protected pass phrase in app_meta. The queries read these under a short
// database guard and then open the file without it, while the change of pass phrase holds the lock
// from the permission check to the write. A certificate that cannot be opened is reported as a
// state or a warning, not as an error. Each entry point that takes an issuer type passes it
// through signature_issuer_key first, so reads and writes agree on the key.
constexpr std::string_view kSignatureLog = "app_lib::commands::company";

// What the database knows about the file; the contents stay on disk at file_path.
// get_local_signature leaves that path out of its answer.
struct SignatureRow {
  std::string file_name;
  std::string file_path;
  std::int64_t file_size = 0;
  std::string uploaded_at;
};
constexpr auto json_record(const SignatureRow*) { return json::record_of<SignatureRow>("SignatureRow"); }

constexpr std::string_view kSignatureReadContext = "Error leyendo la firma electrónica";

// Two levels of answer: an error means the read failed, and a success holding nullopt means no
// signature is stored for the key.
Result<std::optional<SignatureRow>> read_signature_row(db::Conn& c, std::string_view key) {
  auto found = db::read_record<SignatureRow, db::ColumnKinds::Converted>(
      c, "SELECT file_name, file_path, file_size, uploaded_at FROM signature_files_local WHERE issuer_type = ?1",
      {std::string(key)});
  if (!found.ok()) return db::db_error(kSignatureReadContext, found.error());
  return found;
}

// The stored pass phrase read back, untrimmed; nullopt when missing, blank or
// not one this machine can open.
Result<std::optional<std::string>> read_passphrase(db::Conn& c, std::string_view key) {
  // A NULL reads as "", which opens to no pass phrase.
  const auto stored = TRY(db::query_value<std::string>(
      c, kSignatureReadContext, "SELECT value FROM app_meta WHERE key = ?1", "signature_passphrase:" + std::string(key)));
  if (!stored) return std::optional<std::string>{};
  auto pass = platform::unprotect_secret(*stored);
  // A value that does not open is treated like a missing one, so get_local_signature answers
  // "no_passphrase" and the user can type it again, instead of the whole query failing.
  if (!pass || text::trim_unicode_space(*pass).empty()) return std::optional<std::string>{};
  return pass;
}

// Text for the log only; the page gets the short cert_status instead of this detail.
std::string debug_form(const SignatureReadError& e) {
  if (e.kind == SignatureReadFailure::WrongPassword) return "WrongPassword";
  return fmt::format("Unreadable(\"{}\")", e.message);
}

}  // namespace

// A missing or blank type means "sridata", and " sridata " gives the same key as "sridata". The
// key is compared exactly in SQL, so a caller that skipped this step would miss the stored rows.
std::string signature_issuer_key(const std::optional<std::string>& issuer_type) {
  if (!issuer_type) return "sridata";
  const std::string_view trimmed = text::trim_unicode_space(*issuer_type);
  return trimmed.empty() ? "sridata" : std::string(trimmed);
}

// A wrong pass phrase, an unreadable file and a file without a holder certificate all give the
// same warning. The dates are not compared with today, so an expired certificate that opens gives
// none.
std::optional<std::string> check_signature_passphrase(std::span<const std::uint8_t> file, std::string_view pass) {
  if (std::holds_alternative<SignatureCertificate>(read_signature_certificate(file, pass))) return std::nullopt;
  return "No pudimos verificar la vigencia de tu firma con esa clave. Se guardó igual.";
}

// Cannot fail: a database error, a missing row and an unreadable file all end in the warning, so a
// caller can save the pass phrase regardless.
std::optional<std::string> check_stored_signature_passphrase(db::Conn& c, std::string_view issuer_key,
                                                             std::string_view pass) {
  const std::string warning = "No pudimos verificar la vigencia de tu firma con esa clave. Se guardó igual.";
  auto stmt = c.prepare("SELECT file_path FROM signature_files_local WHERE issuer_type=?1");
  if (!stmt.ok()) return warning;
  stmt->bind(1, issuer_key);
  auto row = stmt->step();
  // Two different cases: the step itself failed, or it worked and found no row.
  if (!row.ok() || !*row) return warning;
  auto bytes = detail::read_signature_bytes(stmt->text(0));
  if (!bytes.ok()) return warning;
  return check_signature_passphrase(*bytes, pass);
}

// Only a database failure is returned as an error. Trouble with the file, the pass phrase or the
// certificate goes into cert_status, so the page can still show the file's name and size.
Result<json::Json> get_local_signature(db::Database& db, std::optional<std::string> issuer_type) {
  const std::string key = signature_issuer_key(issuer_type);
  std::optional<SignatureRow> row;
  std::optional<std::string> pass;
  {
    // The inner block ends the read guard before the file is read and the certificate opened, so
    // that slower work does not hold the database.
    auto guard = TRY(db.read());
    row = TRY(read_signature_row(guard.conn(), key));
    pass = TRY(read_passphrase(guard.conn(), key));
  }
  json::Json out = json::Json::object();
  out["has"] = row.has_value();
  out["issuer_type"] = key;
  // With no signature stored the answer has just two members, for example has = false and
  // issuer_type = "sridata".
  if (!row) return out;

  out["file_name"] = row->file_name;
  out["file_size"] = row->file_size;
  out["uploaded_at"] = row->uploaded_at;
  // Set to null first so that the three members are present in every state; only the "ok" branch
  // replaces them.
  out["expires_at"] = nullptr;
  out["valid_from"] = nullptr;
  out["cert_subject"] = nullptr;
  // The file is tried before the pass phrase is considered, so when both are missing the state is
  // "missing_file".
  auto bytes = detail::read_signature_bytes(row->file_path);
  if (!bytes.ok()) {
    out["cert_status"] = "missing_file";
  } else if (!pass) {
    out["cert_status"] = "no_passphrase";
  } else {
    auto cert = read_signature_certificate(*bytes, *pass);
    if (auto* failed = std::get_if<SignatureReadError>(&cert)) {
      log::warn(kSignatureLog, "get_local_signature: no se pudo leer el .p12 local: {}", debug_form(*failed));
      out["cert_status"] = failed->kind == SignatureReadFailure::WrongPassword ? "wrong_password" : "unreadable";
    } else {
      const auto& holder = std::get<SignatureCertificate>(cert);
      out["expires_at"] = time::to_rfc3339(holder.not_after);
      out["valid_from"] = time::to_rfc3339(holder.not_before);
      out["cert_subject"] = holder.subject;
      out["cert_status"] = "ok";
    }
  }
  return out;
}

// Returns the file as base64 for the page. Unlike get_local_signature, a missing row or an
// unreadable file is an error here, since there is nothing to hand back.
Result<std::string> read_signature_file(db::Database& db, std::optional<std::string> issuer_type) {
  const std::string key = signature_issuer_key(issuer_type);
  std::string path;
  {
    auto guard = TRY(db.read());
    auto stored = TRY(db::query_value<std::string>(
        guard.conn(), kSignatureReadContext, "SELECT file_path FROM signature_files_local WHERE issuer_type = ?1",
        key));
    if (!stored) return Error{"No hay firma electrónica guardada localmente."};
    // Moved out of the block so that the guard is released before the file is read.
    path = std::move(*stored);
  }
  auto bytes = TRY(detail::read_signature_bytes(path));
  return text::base64_encode(bytes);
}

// The new pass phrase is stored even when it does not open the file; the caller then gets the
// warning. It is refused when it is too long or blank, when the permission check fails, or when no
// active issuer has this type.
Result<std::optional<std::string>> set_signature_passphrase(const RequestCtx& ctx, db::Database& db,
                                                            std::string value,
                                                            std::optional<std::string> issuer_type) {
  TRY(text::check_text_bounds({{"La clave de la firma", value, text::kSecretBound},
                               {"El tipo de emisor", text::bounded_view(issuer_type), text::kLabelBound}}));
  const std::string key = signature_issuer_key(issuer_type);
  const std::string pass(text::trim_unicode_space(value));
  if (pass.empty()) return Error{"La clave de la firma no puede estar vacía."};
  const std::string now = time::now_rfc3339();
  // One lock covers the permission check, the issuer check and the write, so neither answer can
  // change in between.
  auto guard = db.lock();
  auto& c = guard.conn();
  TRY(detail::require_setting_system(ctx, c));
  std::optional<std::string> warning = check_stored_signature_passphrase(c, key, pass);

  auto count = c.prepare("SELECT COUNT(*) FROM issuers_local WHERE issuer_type = ?1 AND is_active = 1");
  if (!count.ok()) return db::db_error("No se pudo comprobar el emisor", count.error());
  count->bind(1, key);
  // COUNT(*) without GROUP BY always yields one row, so only an error needs testing, and column 0
  // can be read straight away.
  if (auto row = count->step(); !row.ok()) return db::db_error("No se pudo comprobar el emisor", row.error());
  if (count->int64(0) == 0) {
    return Error{
        "Configura primero la facturación electrónica (certificado .p12) en Configuración → Empresa antes de "
        "guardar la clave."};
  }

  const std::string protected_pass = TRY(platform::protect_secret(pass));
  // For the default issuer the key is "signature_passphrase:sridata", the one read_passphrase
  // builds and the company form also writes.
  TRY(db::execute(c, "Error guardando la clave de la firma",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)",
                  "signature_passphrase:" + key, protected_pass, now));
  return warning;
}

// True when a pass phrase that is not blank can be opened on this machine. It does not say whether
// that pass phrase fits the stored file.
Result<bool> get_signature_passphrase_configured(db::Database& db, std::optional<std::string> issuer_type) {
  const std::string key = signature_issuer_key(issuer_type);
  auto guard = TRY(db.read());
  return TRY(read_passphrase(guard.conn(), key)).has_value();
}

}  // namespace mq::company
