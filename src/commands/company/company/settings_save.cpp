// The local save of the company form: company row, logo, set-up markers,
// first warehouse, invoicing settings, the company's issuer and its
// sequences, the signature file, its pass phrase and the SRI password, in
// this order, all in one transaction: a save that fails anywhere leaves the
// earlier settings whole, so the page never sees half a form saved.
#include <charconv>
#include <filesystem>
#include <system_error>

#include "cloud/data_url.hpp"
#include "commands/company/auth/records.hpp"
#include "commands/company/company/operations.hpp"
#include "commands/company/company/signature_file.hpp"
#include "commands/company/company/sri_issuer.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/company_queries.hpp"
#include "platform/secrets.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"
#include "platform/file_sync.hpp"

namespace mq::company {
namespace {

// Turns the form's JSON into a CompanyForm, tests the pass phrase against the signature file, then
// writes everything under one database lock. A field that is missing or of the wrong type becomes
// nullopt, and the UPDATE statements bind it as NULL inside COALESCE, so the stored value
// survives. The helpers that write share the caller's connection and one `now`; two of them add
// savepoints inside the outer transaction, and nothing they commit lasts until that transaction
// commits. The signature file is kept on disk only after the commit, so file and row stand or fall
// together.
const json::Json* member(const json::Json& payload, std::string_view key) {
  if (!payload.is_object()) return nullptr;
  const auto it = payload.find(std::string(key));
  return it == payload.end() ? nullptr : &*it;
}

// A text that is not blank, as sent (untrimmed).
std::optional<std::string> non_blank_text(const json::Json& payload, std::string_view key) {
  const json::Json* v = member(payload, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const auto& s = v->get_ref<const std::string&>();
  if (text::trim_unicode_space(s).empty()) return std::nullopt;
  return s;
}

// Lets an empty text through, unlike non_blank_text. read_form uses it for the phone, so ""
// reaches the UPDATE as a real value and clears the stored number, while a missing "phone" is NULL
// and keeps it.
std::optional<std::string> any_text(const json::Json& payload, std::string_view key) {
  const json::Json* v = member(payload, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Takes the pointer that member() returns, so a null pointer means the key was not sent. A missing
// key, a value that is not text and a blank text all give nullopt, and " abc " gives "abc".
std::optional<std::string> trimmed_text(const json::Json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  std::string s(text::trim_unicode_space(v->get_ref<const std::string&>()));
  if (s.empty()) return std::nullopt;
  return s;
}

// On only for true, the integer 1 and the text "1". A missing key, 2, "true" and 1.0 (a
// floating-point number) all count as off. The unsigned test comes first because is_number_integer
// also holds for unsigned numbers.
bool invoicing_on(const json::Json& payload) {
  const json::Json* v = member(payload, "need_invoice");
  if (v == nullptr) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number_unsigned()) return v->get<std::uint64_t>() == 1;
  if (v->is_number_integer()) return v->get<std::int64_t>() == 1;
  if (v->is_string()) return v->get_ref<const std::string&>() == "1";
  return false;
}

// An optional sign and decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> parse_optional_i64(std::string_view s) {
  // std::from_chars accepts a minus but not a plus, so the plus is taken off by hand: "+15"
  // becomes "15" before it is parsed.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s == "-") return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Both tests are needed. "12a" parses as 12 without an error but stops before the end, while a
  // number beyond 64 bits reaches the end with an out-of-range error.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Accepts the number as text or as a JSON integer, and only above zero: "25" and 25 give 25, while
// 0, -3, 12.5 and "abc" give nullopt. With nullopt, write_issuer_and_sequences leaves the stored
// sequence untouched.
std::optional<std::int64_t> next_invoice_number(const json::Json& payload) {
  const json::Json* v = member(payload, "secuencial_factura");
  if (v == nullptr) return std::nullopt;
  std::optional<std::int64_t> n;
  if (v->is_string()) {
    n = parse_optional_i64(v->get_ref<const std::string&>());
  } else if (v->is_number_integer() && !v->is_number_unsigned()) {
    n = v->get<std::int64_t>();
  } else if (v->is_number_unsigned() &&
             v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    // The bound tested above keeps this cast from wrapping a large unsigned value into a negative
    // number.
    n = static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
  if (!n || *n <= 0) return std::nullopt;
  return n;
}

// `clave_sri` decides when present at all, even when it holds nothing usable.
std::optional<std::string> sri_password(const json::Json& payload) {
  // With `clave_sri` blank and `sri_key` "abc" the result is nullopt, not "abc". Only when
  // `clave_sri` is missing altogether is `sri_key` looked at.
  if (const json::Json* v = member(payload, "clave_sri")) return trimmed_text(v);
  return trimmed_text(member(payload, "sri_key"));
}

// The form after reading. nullopt means "not given", which for most fields leaves the stored value
// as it is; the members with a plain default are written with that default instead.
struct CompanyForm {
  std::optional<std::string> comercial_name;
  std::optional<std::string> legal_name;
  std::optional<std::string> direccion;
  std::optional<std::string> phone;
  bool need_invoice = false;
  // Both codes fall back to "001" when missing or blank. They become part of the sequence keys, so
  // the fallback also decides which sequence a save touches.
  std::string establecimiento = "001";
  std::string pto_emision = "001";
  std::optional<std::string> tipos_regimen;
  std::optional<std::string> obligado_cont;
  std::optional<std::string> location_name;
  std::optional<std::int64_t> next_invoice;
  std::optional<std::string> clave_firma;  // non-blank, as sent
  std::optional<std::string> sri_password;  // trimmed
};

// Never fails: a field with the wrong JSON type is treated as one not sent. Only the SRI password
// is trimmed here. The other texts keep their surrounding spaces, because the trim in
// non_blank_text serves just to test for blank.
CompanyForm read_form(const json::Json& payload) {
  CompanyForm f;
  f.comercial_name = non_blank_text(payload, "comercialName");
  f.legal_name = non_blank_text(payload, "legalName");
  f.direccion = non_blank_text(payload, "direccion");
  f.phone = any_text(payload, "phone");
  f.need_invoice = invoicing_on(payload);
  if (auto code = non_blank_text(payload, "codigo_establecimiento")) f.establecimiento = *code;
  if (auto code = non_blank_text(payload, "codigo_pto_emision")) f.pto_emision = *code;
  f.tipos_regimen = non_blank_text(payload, "tipos_regimen");
  f.obligado_cont = non_blank_text(payload, "obligadoCont");
  f.location_name = non_blank_text(payload, "location_name");
  f.next_invoice = next_invoice_number(payload);
  f.clave_firma = non_blank_text(payload, "clave_firma");
  f.sri_password = sri_password(payload);
  return f;
}

constexpr std::string_view kLogoContext = "Error guardando logo local";
constexpr std::string_view kCompanyContext = "Error actualizando la empresa";
constexpr std::string_view kIssuerContext = "Error actualizando el emisor";
constexpr std::string_view kSetUpContext = "Error marcando la configuración inicial";
constexpr std::string_view kInvoicingContext = "Error guardando la facturación electrónica";
constexpr std::string_view kSriPasswordContext = "No se pudo guardar la clave del SRI";

// Replaces the whole row, so an existing value and its time are both overwritten. Failures are
// reported under the invoicing context, which makes this helper fit for the invoicing keys; the
// other app_meta writes here carry their own context.
Result<void> set_meta(db::Conn& c, std::string_view key, std::string_view value, std::string_view now) {
  TRY(db::execute(c, kInvoicingContext, "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)",
                  key, value, now));
  return success();
}

// The marker and the company's switch together, in a savepoint of their own.
Result<void> mark_setup_done(db::Guard& g, std::int64_t identity_company, std::string_view now) {
  // Nested in the transaction the caller has already opened. An early return before the commit
  // below leaves the savepoint uncommitted, and its commit alone makes nothing lasting: the outer
  // transaction still has to succeed.
  auto sp = g.savepoint("mark_setup_done");
  if (!sp.ok()) return db::db_error(kSetUpContext, sp.error());
  db::Conn& c = g.conn();
  TRY(db::execute(c, kSetUpContext,
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('initial_setup_done', '1', ?1)",
                  now));
  // When no row matches, the empty text used below does not parse as JSON, so the switch is
  // skipped while the marker written above still stands.
  const auto stored = TRY(db::query_value<std::string>(
      c, kCompanyContext, "SELECT global_permissions_json FROM companies WHERE remote_id = ?1", identity_company));
  // Switches that are not a JSON object are the cloud's to fix: left alone.
  auto parsed = json::parse(stored.value_or(""));
  // setup_pending needs a marker other than "1" and this switch at true, so the marker alone
  // already ends the set-up. The switch is cleared as well to keep the two in agreement; the
  // object's other keys are written back as they were parsed.
  if (parsed.ok() && parsed->is_object()) {
    (*parsed)["initial_setup_pending"] = false;
    TRY(db::execute(c, kSetUpContext,
                    "UPDATE companies SET global_permissions_json = ?1, updated_at = ?2 WHERE remote_id = ?3",
                    json::write_text(*parsed), now, identity_company));
  }
  TRY(sp->commit(kSetUpContext));
  return success();
}

// Whether a read found its row: a company or issuer row that is not there
// gives the defaults, a read that fails fails the save.
template <class T>
Result<bool> row_found(const Result<T>& read, std::string_view context) {
  // Callers may dereference `read` only after a true result. On false they must use their
  // defaults, since the Result then holds an error and no value.
  if (read.ok()) return true;
  if (read.error().kind == ErrorKind::NotFound) return false;
  return db::db_error(context, read.error());
}

// The issuer row and its sequence keys, in a savepoint of their own.
Result<void> write_issuer_and_sequences(db::Guard& g, const CompanyForm& f, std::int64_t identity_company,
                                        std::string_view now) {
  // The issuer row and the keys derived from its id belong together, so they share one savepoint
  // inside the save's transaction.
  auto sp = g.savepoint("issuer_and_sequences");
  if (!sp.ok()) return db::db_error(kIssuerContext, sp.error());
  db::Conn& c = g.conn();
  // store_company_rows has already run in this transaction, so a legal name sent with this form is
  // in the company row by now and reaches a newly inserted issuer.
  const auto ruc_name = db::company_ruc_and_legal_name(c, identity_company);
  const bool has_company = TRY(row_found(ruc_name, kCompanyContext));
  // Only creates the row: when it conflicts with an existing one, OR IGNORE leaves that one alone
  // and the UPDATE below applies the form. ?3 is bound once and used twice, so a new issuer starts
  // with the legal name as its commercial name too.
  TRY(db::execute(
      c, kIssuerContext,
      "INSERT OR IGNORE INTO issuers_local (remote_id, issuer_type, ruc, legal_name, comercial_name, tipo_sri, "
      "invoice_environment, dir_matriz, is_default, sync_state, is_active, updated_at) "
      "VALUES (?1, 'sridata', ?2, ?3, ?3, NULL, 2, ?4, 1, 'synced', 1, ?5)",
      identity_company, has_company ? ruc_name->ruc : std::string(), has_company ? ruc_name->legal_name : std::string(),
      f.direccion, now));
  // Runs after a fresh insert as well, which is how the form's commercial name, regime and
  // accounting fields get into a new row. A NULL parameter keeps the column's value.
  TRY(db::execute(c, kIssuerContext,
                  "UPDATE issuers_local SET comercial_name = COALESCE(?1, comercial_name), "
                  "dir_matriz = COALESCE(?2, dir_matriz), tipo_sri = COALESCE(?3, tipo_sri), "
                  "mandatory_accounting = COALESCE(?4, mandatory_accounting), locally_edited = 1, "
                  "updated_at = ?5 WHERE issuer_type = 'sridata'",
                  f.comercial_name, f.direccion, f.tipos_regimen, f.obligado_cont, now));

  // Read after the insert, so a row created just above is found. The issuer's own id is then used
  // for the keys, and the company's id and environment 2 stand in only when no row is found.
  const auto env = db::sri_issuer_environment(c);
  const bool has_issuer = TRY(row_found(env, kIssuerContext));
  const std::int64_t issuer = has_issuer ? env->issuer_id : identity_company;
  const std::int64_t environment = has_issuer ? env->environment : 2;
  const std::string id = std::to_string(issuer);
  // These three keys carry the issuer's id, as in "fe_establecimiento:sridata:12".
  // store_invoicing_settings writes the same three values under keys without an id.
  TRY(set_meta(c, "fe_establecimiento:sridata:" + id, f.establecimiento, now));
  TRY(set_meta(c, "fe_pto_emision:sridata:" + id, f.pto_emision, now));
  TRY(set_meta(c, "fe_dir_establecimiento:sridata:" + id, f.direccion.value_or(""), now));
  // Keyed by environment and codes: a save under other codes starts new
  // sequences and leaves the old ones in place.
  const std::string sequence = id + ":" + std::to_string(environment) + ":" + f.establecimiento + ":" + f.pto_emision;
  // For issuer 12, environment 2 and codes 001 and 002 the key is
  // "fe_next_secuencial:sridata:12:2:001:002". A number in the form overwrites the stored one;
  // without it the sequence goes on from where it was.
  if (f.next_invoice) {
    // The number is bound as an integer and cast, so that it is stored as text like the other
    // app_meta values.
    TRY(db::execute(c, kInvoicingContext,
                    "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, CAST(?2 AS TEXT), ?3)",
                    "fe_next_secuencial:sridata:" + sequence, *f.next_invoice, now));
  }
  // OR IGNORE is what protects this sequence: it starts at 1 the first time and later saves keep
  // the number it has reached. REPLACE here would restart it on each save.
  TRY(db::execute(c, kInvoicingContext, "INSERT OR IGNORE INTO app_meta (key, value, updated_at) VALUES (?1, '1', ?2)",
                  "fe_next_secuencial_nc:sridata:" + sequence, now));
  TRY(sp->commit(kIssuerContext));
  return success();
}

// The file first, then its row, in the save's transaction. A file that
// cannot be written fails the save: the pass phrase saved with it would
// open nothing. The file stays staged until the save commits.
Result<detail::StagedSignatureFile> store_signature_file(db::Conn& c, const std::filesystem::path& data_dir,
                                                         std::span<const std::uint8_t> bytes,
                                                         const std::optional<std::string>& firma_name,
                                                         std::string_view now) {
  // The folder must exist before the file is staged, and the row comes last because it records the
  // path the staged file reports.
  const std::filesystem::path folder = data_dir / "signature";
  if (auto made = platform::make_private_folders(folder); !made.ok()) {
    return Error{"No se pudo guardar el archivo de la firma electrónica: " + made.error().message};
  }
  const std::string name = detail::signature_file_name(firma_name);
  auto written = detail::StagedSignatureFile::write(folder, name, bytes);
  if (!written.ok()) return Error{"No se pudo guardar el archivo de la firma electrónica: " + written.error().message};
  // expires_at stays NULL because the dates are not worked out here; get_local_signature reads
  // them from the certificate each time it is asked.
  TRY(db::execute(c, "No se pudo registrar la firma electrónica",
                  "INSERT OR REPLACE INTO signature_files_local (issuer_type, file_name, file_path, "
                  "file_size, uploaded_at, expires_at) VALUES ('sridata', ?1, ?2, ?3, ?4, NULL)",
                  name, written->path().string(), static_cast<std::int64_t>(bytes.size()), now));
  // Hands the staged file over to the caller, who has to hold it until the commit and then call
  // keep().
  return std::move(written).value();
}

// Updates the issuer if there is one and otherwise inserts one. The insert matters when invoicing
// is off, since write_issuer_and_sequences is then not run and there may be no issuer row to hold
// the password.
Result<void> store_sri_password(db::Conn& c, const CompanyForm& f, std::string_view password,
                                std::int64_t identity_company, std::string_view now) {
  const std::string protected_password = TRY(platform::protect_secret(password));
  const int changed = TRY(db::execute(
      c, kSriPasswordContext,
      "UPDATE issuers_local SET sri_password = ?1, locally_edited = 1, updated_at = ?2 WHERE issuer_type = 'sridata'",
      protected_password, now));
  // The number of changed rows answers whether an issuer exists, without a separate query.
  if (changed > 0) return success();

  // Without a company row the seed keeps its default texts and only remote_id is set; that is not
  // an error, but a failed read is.
  detail::IssuerSeed seed;
  seed.remote_id = identity_company;
  const auto company = db::company_ruc_name_address(c);
  if (TRY(row_found(company, kCompanyContext))) {
    seed.ruc = company->ruc;
    seed.legal_name = company->legal_name;
    seed.address = company->address;
  }
  // Prefers the form's commercial name and falls back to the legal name read above.
  seed.comercial_name = f.comercial_name.value_or(seed.legal_name);
  if (auto inserted = detail::insert_sri_issuer_with_password(c, seed, protected_password, now); !inserted.ok()) {
    return db::db_error(kSriPasswordContext, inserted.error());
  }
  return success();
}

// The pass phrase checked against the file sent, or else against the stored
// one; a mismatch is a warning, not a refusal.
std::optional<std::string> check_form_signature(db::Database& db, const CompanyForm& f,
                                                const std::optional<std::string>& firma,
                                                std::vector<std::uint8_t>& firma_bytes) {
  const bool has_firma = firma && !firma->empty();
  std::optional<std::string> warning;
  // Held only for this check: the guard is released on return, before save_company_settings takes
  // the lock again for its transaction.
  auto guard = db.lock();
  if (has_firma) {
    // Decoded into the caller's vector so the same bytes are tested here and stored later. If
    // nothing is decoded the vector is empty, and the save skips the file.
    firma_bytes = cloud::parse_data_url(*firma).bytes;
    // The new file is tested with the pass phrase exactly as typed.
    warning = check_signature_passphrase(firma_bytes, f.clave_firma.value_or(""));
  } else if (f.clave_firma) {
    // Trimmed because store_signature_passphrase trims before storing, so the text tested is the
    // text kept. With neither a file nor a pass phrase in the form there is nothing to test and no
    // warning.
    warning = check_stored_signature_passphrase(guard.conn(), "sridata", text::trim_unicode_space(*f.clave_firma));
  }
  return warning;
}

// Called inside the transaction, so the company it confirms cannot be removed by another writer
// before the commit.
Result<std::int64_t> require_session_company(const RequestCtx& ctx, db::Conn& c) {
  const std::int64_t session_company = TRY(read_current_empresa_id(ctx, c));
  // The engine's own text when the check fails.
  const bool company_exists =
      TRY(db::query_exists(
          c, "Error buscando la empresa local", "SELECT 1 FROM companies WHERE remote_id=?1", session_company));
  // An id of zero or below is refused even if a row carries it.
  if (session_company <= 0 || !company_exists) {
    return Error{"La empresa local no coincide con la sesión."};
  }
  return session_company;
}

// The company's logo, names, address and phone, and the legal name wherever it is copied.
Result<void> store_company_rows(db::Conn& c, const CompanyForm& f, const std::optional<std::string>& logo,
                                std::int64_t session_company, std::string_view now) {
  // An empty logo text counts as no logo sent: the stored logo and the mostrar_logo setting both
  // stay as they were.
  if (logo && !logo->empty()) {
    TRY(db::execute(c, kLogoContext, "UPDATE companies SET logo_url = ?1, updated_at = ?2 WHERE remote_id = ?3", *logo,
                    now, session_company));
    TRY(db::execute(c, kLogoContext, "UPDATE pos_settings_snapshot SET mostrar_logo = 1 WHERE id = 1"));
  }
  // With commercial name "Sol" and no address, the name changes and the address stays. Blank names
  // and addresses were turned into nullopt by read_form, so the form cannot erase them; the phone
  // is the exception.
  TRY(db::execute(c, kCompanyContext,
                  "UPDATE companies SET commercial_name = COALESCE(?1, commercial_name), legal_name = "
                  "COALESCE(?2, legal_name), address = COALESCE(?3, address), phone = COALESCE(?4, phone), "
                  "updated_at = ?5 WHERE remote_id = ?6",
                  f.comercial_name, f.legal_name, f.direccion, f.phone, now, session_company));
  // The session and the issuer hold copies of the legal name that must follow it. On a first save
  // there may be no issuer to update yet; the later insert then takes the name from the company
  // row.
  if (f.legal_name) {
    TRY(db::execute(c, "Error actualizando la sesión", "UPDATE auth_session SET company_name = ?1 WHERE id = 1",
                    *f.legal_name));
    TRY(db::execute(c, kIssuerContext,
                    "UPDATE issuers_local SET legal_name = ?1, updated_at = ?2 WHERE issuer_type = 'sridata'",
                    *f.legal_name, now));
  }
  return success();
}

// The general keys are written whether invoicing is on or off. Turning it off sets fe_enabled to
// "0" and skips the issuer step, so the issuer and its sequences are still there when it is turned
// on again.
Result<void> store_invoicing_settings(db::Guard& guard, const CompanyForm& f, std::int64_t identity_company,
                                      std::string_view now) {
  db::Conn& c = guard.conn();
  TRY(set_meta(c, "fe_enabled", f.need_invoice ? "1" : "0", now));
  TRY(set_meta(c, "fe_establecimiento", f.establecimiento, now));
  TRY(set_meta(c, "fe_pto_emision", f.pto_emision, now));
  TRY(set_meta(c, "fe_dir_establecimiento", f.direccion.value_or(""), now));
  if (f.need_invoice) TRY(write_issuer_and_sequences(guard, f, identity_company, now));
  return success();
}

// Uses the same key and the same trimming as set_signature_passphrase does for "sridata", so
// read_passphrase finds the value whichever way it was saved.
Result<void> store_signature_passphrase(db::Conn& c, const std::string& clave_firma, std::string_view now) {
  const std::string pass(text::trim_unicode_space(clave_firma));
  const std::string protected_pass = TRY(platform::protect_secret(pass));
  TRY(db::execute(c, "No se pudo guardar la clave de la firma",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) "
                  "VALUES ('signature_passphrase:sridata', ?1, ?2)",
                  protected_pass, now));
  return success();
}

}  // namespace

// An error means nothing of the form was stored. A success may still carry a warning about the
// pass phrase, which the caller has to pass on for the user to see it.
Result<std::optional<std::string>> save_company_settings(const RequestCtx& ctx, db::Database& db,
                                                         const auth::CloudIdentity& identity, const json::Json& payload,
                                                         const std::optional<std::string>& logo,
                                                         const std::optional<std::string>& firma,
                                                         const std::optional<std::string>& firma_name,
                                                         std::string_view now) {
  const CompanyForm f = read_form(payload);
  const bool has_firma = firma && !firma->empty();
  std::vector<std::uint8_t> firma_bytes;
  // Done before the transaction begins, so decoding the file and opening the certificate do not
  // hold up the writes.
  const std::optional<std::string> warning = check_form_signature(db, f, firma, firma_bytes);

  // Every row of the form in one transaction: a failure anywhere leaves the
  // earlier settings whole, file included.
  auto guard = db.lock();
  auto& c = guard.conn();
  // Declared before `tx` on purpose. Locals are destroyed in reverse order, so on an early return
  // the transaction ends first, then the staged file, and the lock is released last.
  std::optional<detail::StagedSignatureFile> firma_file;
  // An immediate transaction takes SQLite's write lock at the start, so the reads below cannot go
  // stale before the writes that depend on them.
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error("Error guardando la configuración de la empresa", tx.error());
  const std::int64_t session_company = TRY(require_session_company(ctx, c));
  TRY(store_company_rows(c, f, logo, session_company, now));
  TRY(mark_setup_done(guard, identity.company_id, now));

  // The location name wins, then the commercial name, then "PRINCIPAL". A form with only the
  // commercial name "Sol" asks for a warehouse called "Sol".
  const std::string warehouse = f.location_name.value_or(f.comercial_name.value_or("PRINCIPAL"));
  TRY(warehouse_catalog::ensure_company_warehouses(guard, TRY(read_current_empresa_id(ctx, c)), TRY(read_current_user_id(ctx, c)),
                                                   warehouse, now));
  // Must come before the SRI password: with invoicing on, the issuer row exists by then and
  // store_sri_password only has to update it.
  TRY(store_invoicing_settings(guard, f, identity.company_id, now));

  if (has_firma && !firma_bytes.empty()) {
    firma_file.emplace(TRY(store_signature_file(c, db.data_dir(), firma_bytes, firma_name, now)));
  }
  // Independent of the file: a new pass phrase can be saved for a signature stored earlier, and a
  // new file without one leaves the stored pass phrase in place.
  if (f.clave_firma) TRY(store_signature_passphrase(c, *f.clave_firma, now));
  if (f.sri_password) TRY(store_sri_password(c, f, *f.sri_password, identity.company_id, now));
  TRY(tx->commit("Error guardando la configuración de la empresa"));
  // Only after a successful commit. Keeping the file earlier could leave it on disk with no row
  // that names it.
  if (firma_file) firma_file->keep();
  return warning;
}

}  // namespace mq::company
