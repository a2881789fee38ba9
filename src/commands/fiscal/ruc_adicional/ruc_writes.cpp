// Creating, updating and deleting additional RUCs. The database lock is held
// for each local step alone, never over a cloud request, and each local step
// is one transaction. Each needs `setting_system`, checked at its first step,
// before anything is written or sent; the late upload of pending RUCs does not.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "commands/company/company/company.hpp"
#include "commands/fiscal/ruc_adicional/operations.hpp"
#include "commands/fiscal/ruc_adicional/ruc_cloud.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "platform/secrets.hpp"

namespace mq::ruc_adicional {

namespace {

using detail::RucCloudAccess;

// One below every negative id ever handed out: issuer rows, the mappings of
// RUCs already uploaded, and the low-water mark. Taken in the transaction
// that stores the RUC under it, so two creations never share an id and a
// refused one leaves the mark as it was.
Result<std::int64_t> take_provisional_ruc_id(db::Guard& g, const std::string& now) {
  auto sp = TRY(g.savepoint("ruc_provisional_id"));
  const auto lowest = TRY(db::query_value<std::int64_t>(
      g.conn(), "Error reservando el id del RUC",
      "SELECT MIN(v) FROM (SELECT MIN(remote_id) AS v FROM issuers_local WHERE remote_id < 0 "
      "UNION ALL SELECT MIN(CAST(local_id AS INTEGER)) FROM remote_mappings WHERE entity_type = 'rucadicional' "
      "AND CAST(local_id AS INTEGER) < 0 "
      "UNION ALL SELECT CAST(value AS INTEGER) FROM app_meta WHERE key = 'ruc_provisional_low_water')"));
  const std::int64_t id = std::min<std::int64_t>(lowest.value_or(0), 0) - 1;
  TRY(db::execute(g.conn(), "Error reservando el id del RUC",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES "
                  "('ruc_provisional_low_water', CAST(?1 AS TEXT), ?2)",
                  id, now));
  TRY(sp.commit("Error guardando el RUC adicional"));
  return id;
}

Result<void> write_ruc_row(db::Conn& c, std::int64_t id, const RucFormArgs& args, const char* sync_state,
                           const std::string& now) {
  std::optional<std::string> password;
  if (args.clave_sri) password = TRY(platform::protect_secret(*args.clave_sri));
  TRY(db::execute(c, "Error guardando el RUC adicional",
                  "INSERT OR REPLACE INTO issuers_local (remote_id, issuer_type, ruc, legal_name, comercial_name, "
                  "tipo_sri, invoice_environment, dir_matriz, is_default, sync_state, is_active, sri_password, "
                  "locally_edited, updated_at) VALUES (?1, 'rucadicional', ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, 1, ?9, 1, ?10)",
                  id, args.ruc, args.legal_name, args.comercial_name, args.tipo_sri,
                  args.invoice_environment.value_or(1), args.dir_matriz, sync_state, password, now));
  return success();
}

// Every text of the form within its bound, the files within their sizes.
Result<void> check_ruc_form(const RucFormArgs& args) {
  using text::bounded_view;
  TRY(text::check_text_bounds({
      {"El RUC", args.ruc, text::kIdentityBound},
      {"La razón social", args.legal_name, text::kNameBound},
      {"El nombre comercial", bounded_view(args.comercial_name), text::kNameBound},
      {"La dirección matriz", bounded_view(args.dir_matriz), text::kAddressBound},
      {"El régimen tributario", bounded_view(args.tipo_sri), text::kLabelBound},
      {"La clave de la firma", bounded_view(args.clave_firma), text::kSecretBound},
      {"La clave del SRI", bounded_view(args.clave_sri), text::kSecretBound},
      {"El código del establecimiento", bounded_view(args.codigo_establecimiento), text::kCodeBound},
      {"El código del punto de emisión", bounded_view(args.codigo_pto_emision), text::kCodeBound},
      {"El nombre del archivo de la firma", bounded_view(args.p12_name), text::kPathBound},
      {"El nombre del archivo del logo", bounded_view(args.logo_name), text::kPathBound},
  }));
  if (args.p12_data) TRY(company::check_signature_file(*args.p12_data));
  if (args.logo_data) TRY(company::check_logo_file(*args.logo_data));
  return success();
}

enum class RucStage { Synced, Pending };

// The row (under the cloud's id, else a provisional one), its series
// settings and, while pending, its material: all or nothing. Answers the RUC
// as stored, read before the commit so a failed read keeps nothing.
Result<IssuerInfo> store_new_ruc(db::Database& db, std::optional<std::int64_t> cloud_id, const RucFormArgs& args,
                                   RucStage stage, bool with_material) {
  auto g = db.lock();
  const std::string now = time::now_rfc3339();
  auto tx = TRY(g.begin_immediate());
  const std::int64_t id = cloud_id ? *cloud_id : TRY(take_provisional_ruc_id(g, now));
  TRY(write_ruc_row(g.conn(), id, args, stage == RucStage::Synced ? "synced" : "pending", now));
  TRY(save_ruc_emission_point(g, id, args.codigo_establecimiento, args.codigo_pto_emision, args.dir_matriz, now));
  if (with_material) TRY(detail::write_pending_ruc_material(g.conn(), id, args, true, now));
  auto stored = TRY(load_issuer_info(g.conn(), id, "rucadicional"));
  TRY(tx.commit("Error guardando el RUC adicional"));
  return stored;
}

}  // namespace

Result<IssuerInfo> create_ruc_adicional(const RequestCtx& ctx, db::Database& db, RucFormArgs args) {
  TRY(check_ruc_form(args));
  RucCloudAccess access;
  {
    auto g = db.lock();
    TRY(company::require_setting_system(ctx, g.conn()));
    access = TRY(detail::read_ruc_cloud_access(g.conn()));
  }
  if (access.standalone) {
    return store_new_ruc(db, std::nullopt, args, RucStage::Synced, false);
  }
  if (access.token) {
    auto uploaded = detail::upload_ruc_adicional(cloud::Method::Post, access.base + "/ruc-adicional", access, args);
    if (uploaded.ok()) {
      return store_new_ruc(db, *uploaded, args, RucStage::Synced, false);
    }
    log::warn(detail::kRucLogTarget, "create_ruc_adicional: no se pudo subir ({}), guardando pending",
              uploaded.error().message);
  }
  return store_new_ruc(db, std::nullopt, args, RucStage::Pending, true);
}

Result<IssuerInfo> update_ruc_adicional(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id,
                                        RucFormArgs args) {
  TRY(check_ruc_form(args));
  const detail::RucInUse in_use(remote_id);
  RucCloudAccess access;
  {
    auto g = db.lock();
    TRY(company::require_setting_system(ctx, g.conn()));
    // Nothing is uploaded or written for a RUC that does not exist.
    TRY(load_issuer_info(g.conn(), remote_id, "rucadicional"));
    access = TRY(detail::read_ruc_cloud_access(g.conn()));
  }
  if (!access.standalone && remote_id >= 1 && access.token) {
    auto uploaded = detail::upload_ruc_adicional(cloud::Method::Put,
                                                 fmt::format("{}/ruc-adicional/{}", access.base, remote_id), access,
                                                 args);
    if (!uploaded.ok()) {
      log::warn(detail::kRucLogTarget, "update_ruc_adicional: fallo HTTP ({}), actualizando solo local",
                uploaded.error().message);
    }
  }
  {
    auto g = db.lock();
    db::Conn& c = g.conn();
    const std::string now = time::now_rfc3339();
    auto tx = TRY(g.begin_immediate());
    TRY(db::execute(c, "Error actualizando el RUC adicional",
                    "UPDATE issuers_local SET ruc = ?1, legal_name = ?2, comercial_name = ?3, tipo_sri = ?4, "
                    "invoice_environment = ?5, dir_matriz = ?6, locally_edited = 1, updated_at = ?7 "
                    "WHERE remote_id = ?8 AND issuer_type = 'rucadicional'",
                    args.ruc, args.legal_name, args.comercial_name, args.tipo_sri,
                    args.invoice_environment.value_or(1), args.dir_matriz, now, remote_id));
    TRY(save_ruc_emission_point(g, remote_id, args.codigo_establecimiento, args.codigo_pto_emision, args.dir_matriz,
                                now));
    if (args.clave_sri && !text::trim_unicode_space(*args.clave_sri).empty()) {
      const std::string stored = TRY(platform::protect_secret(*args.clave_sri));
      TRY(db::execute(
          c, "Error guardando la clave SRI del RUC adicional",
          "UPDATE issuers_local SET sri_password = ?1 WHERE remote_id = ?2 AND issuer_type = 'rucadicional'",
          stored, remote_id));
    }
    if (remote_id < 0) TRY(detail::write_pending_ruc_material(c, remote_id, args, false, now));
    // Read before the commit: a failed read keeps nothing of the change.
    auto stored = TRY(load_issuer_info(c, remote_id, "rucadicional"));
    TRY(tx.commit("Error guardando el RUC adicional"));
    return stored;
  }
}

Result<void> delete_ruc_adicional(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id) {
  const detail::RucInUse in_use(remote_id);
  RucCloudAccess access;
  {
    auto g = db.lock();
    TRY(company::require_setting_system(ctx, g.conn()));
    auto state = read_ruc_state(g.conn(), remote_id);
    if (!state.ok() || !state->exists) return Error{"RUC adicional no encontrado."};
    if (state->is_default) {
      return Error{"No se puede eliminar el emisor predeterminado. Primero asigna otro como predeterminado."};
    }
    access = TRY(detail::read_ruc_cloud_access(g.conn()));
  }
  if (!access.standalone && remote_id >= 1 && access.token) {
    cloud::HttpRequest request;
    request.method = cloud::Method::Delete;
    request.url = fmt::format("{}/ruc-adicional/{}", access.base, remote_id);
    request.timeout = std::chrono::seconds(10);
    request.bearer = cloud::BearerToken{*access.token, access.base};
    // The cloud's answer does not change the local deactivation.
    (void)cloud::shared_http_client().send(request);
  }
  auto g = db.lock();
  auto tx = TRY(g.begin_immediate());
  TRY(db::execute(g.conn(), "Error desactivando el RUC adicional",
                  "UPDATE issuers_local SET is_active = 0, updated_at = ?1 WHERE remote_id = ?2 "
                  "AND issuer_type = 'rucadicional'",
                  time::now_rfc3339(), remote_id));
  if (remote_id < 0) TRY(detail::delete_pending_ruc_material(g.conn(), remote_id));
  TRY(tx.commit("Error eliminando el RUC adicional"));
  return success();
}

}  // namespace mq::ruc_adicional
