// The company's data and fiscal identity inside the unit: the electronic
// signature file and its pass phrase, the SRI portal password, the invoice
// environment, the logo, the company settings save and the first set-up.
// The command operations, for its binding table and its tests' road, are
// each named like their command.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"

namespace mq {
namespace auth { struct CloudIdentity; }
namespace db {
class Conn;
class Database;
}  // namespace db
}  // namespace mq

namespace mq::company {

// The holder certificate of a signature file.
struct SignatureCertificate {
  std::string subject;  // the first commonName, else the whole subject line
  time::TimePoint not_before;
  time::TimePoint not_after;
};

enum class SignatureReadFailure { WrongPassword, Unreadable };
struct SignatureReadError {
  SignatureReadFailure kind;
  std::string message;  // for the log only; empty for WrongPassword
};

// Opens a PKCS#12 file with its pass phrase and answers the holder
// certificate: of the private keys' certificates, the one that expires
// first. Never touches the database.
std::variant<SignatureCertificate, SignatureReadError> read_signature_certificate(
    std::span<const std::uint8_t> file, std::string_view pass);

// nullopt when the certificate opens with the pass phrase, else the warning
// "No pudimos verificar la vigencia de tu firma con esa clave. Se guardó
// igual." (the pass phrase is stored all the same).
std::optional<std::string> check_signature_passphrase(std::span<const std::uint8_t> file, std::string_view pass);
// The same against the stored file of the issuer key; a missing row or file
// gives the warning. The caller holds the database lock.
std::optional<std::string> check_stored_signature_passphrase(db::Conn& c, std::string_view issuer_key,
                                                             std::string_view pass);

// The issuer key a signature command works on: the trimmed argument, or
// "sridata" (the company itself) when missing or blank.
std::string signature_issuer_key(const std::optional<std::string>& issuer_type);

// The stored signature as the page and LAN terminals see it: {has,
// issuer_type} without a signature row, else the file's facts and the
// certificate state ("ok", "missing_file", "no_passphrase",
// "wrong_password", "unreadable"). Errors: "Error leyendo la firma
// electrónica: …".
Result<json::Json> get_local_signature(db::Database& db, std::optional<std::string> issuer_type);

// Stores everything of the company form locally, in its fixed order, and
// answers the signature warning or nullopt. Fails only when the session's
// company is not the local one, when the first warehouse cannot be made, or
// when the signature row, the pass phrase or the SRI password cannot be
// written. Takes the database lock itself; sends nothing.
Result<std::optional<std::string>> save_company_settings(const RequestCtx& ctx, db::Database& db,
                                                         const auth::CloudIdentity& identity,
                                                         const json::Json& payload,
                                                         const std::optional<std::string>& logo,
                                                         const std::optional<std::string>& firma,
                                                         const std::optional<std::string>& firma_name,
                                                         std::string_view now);

// The answer of the company set-up.
struct CompanySetupAnswer {
  bool success = true;
  bool local_saved = true;
  std::optional<std::string> signature_warning;
  bool cloud_synced = false;
  bool firma_pending = false;
  std::string message;
  std::optional<std::string> cloud_error;
};
constexpr auto json_record(const CompanySetupAnswer*) {
  return json::record_of<CompanySetupAnswer>(
      "CompanySetupAnswer", json::member<&CompanySetupAnswer::signature_warning>(json::Presence::Optional),
      json::member<&CompanySetupAnswer::cloud_error>(json::Presence::Optional));
}
// The local save, then the upload of the same form to the cloud. Fails only
// when the local save fails; the cloud's outcome is in the answer.
Result<CompanySetupAnswer> company_setup_offline(const RequestCtx& ctx, db::Database& db,
                                                 const auth::CloudIdentity& identity, const json::Json& payload,
                                                 const std::optional<std::string>& logo,
                                                 const std::optional<std::string>& logo_name,
                                                 const std::optional<std::string>& firma,
                                                 const std::optional<std::string>& firma_name);

// Replaces the local logo with the cloud's: true when the local copy changed.
Result<bool> download_company_logo(db::Database& db);

// -- electronic signature --
Result<std::string> read_signature_file(db::Database& db, std::optional<std::string> issuer_type);
Result<std::optional<std::string>> set_signature_passphrase(const RequestCtx& ctx, db::Database& db,
                                                            std::string value,
                                                            std::optional<std::string> issuer_type);
Result<bool> get_signature_passphrase_configured(db::Database& db, std::optional<std::string> issuer_type);

struct SignatureOwner {
  bool owner_readable = false;
};
constexpr auto json_record(const SignatureOwner*) { return json::record_of<SignatureOwner>("SignatureOwner"); }
Result<SignatureOwner> check_signature_owner(db::Database& db, std::string firma, std::string password);

// -- SRI portal password --
Result<void> save_sri_clave(const RequestCtx& ctx, db::Database& db, std::string value);
// Whether a portal password is kept that this machine can open; a row that
// cannot be read counts as none. Fails only when the database cannot be
// opened for reading.
Result<bool> get_sri_clave_configured(db::Database& db);

// -- invoice environment and company information --
Result<std::int64_t> update_sridata_environment(const RequestCtx& ctx, db::Database& db, std::int64_t environment);
Result<json::Json> get_company_info(db::Database& db);
// The cloud's "/company/info" answer with its HTTP status: the value it
// holds, whatever its kind, or the refusal's sentence.
Result<json::Json> read_company_info_answer(std::uint16_t status, std::string_view body);
// As detail::setup_pending_or_not; fails only when the database cannot be
// opened for reading.
Result<bool> is_setup_pending(db::Database& db);

// -- logo --
Result<bool> upload_company_logo_manual(const RequestCtx& ctx, db::Database& db, std::string logo,
                                        std::string logo_name);
Result<bool> sync_company_logo(db::Database& db);

// -- company settings and first set-up --
Result<CompanySetupAnswer> company_setup(const RequestCtx& ctx, db::Database& db, json::Json payload,
                                         std::optional<std::string> logo, std::optional<std::string> logo_name,
                                         std::optional<std::string> firma, std::optional<std::string> firma_name);

}  // namespace mq::company
