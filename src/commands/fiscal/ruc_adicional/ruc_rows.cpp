// Rows and settings of additional RUCs, for the additional-RUC commands.
#include <fmt/format.h>

#include "commands/fiscal/ruc_adicional/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::ruc_adicional {

Result<void> save_ruc_emission_point(db::Guard& g, std::int64_t remote_id,
                                     const std::optional<std::string>& codigo_establecimiento,
                                     const std::optional<std::string>& codigo_pto_emision,
                                     const std::optional<std::string>& dir_matriz, std::string_view now) {
  struct Setting {
    std::string key;
    const std::optional<std::string>& value;
    bool blank_is_kept;  // an address may be stored empty; a code may not
  };
  const Setting settings[] = {
      {fmt::format("fe_establecimiento:rucadicional:{}", remote_id), codigo_establecimiento, false},
      {fmt::format("fe_pto_emision:rucadicional:{}", remote_id), codigo_pto_emision, false},
      {fmt::format("fe_dir_establecimiento:rucadicional:{}", remote_id), dir_matriz, true},
  };
  auto sp = TRY(g.savepoint("ruc_emission_point"));
  for (const auto& setting : settings) {
    if (!setting.value) continue;
    if (!setting.blank_is_kept && text::trim_unicode_space(*setting.value).empty()) continue;
    TRY(db::execute(g.conn(), "No se pudo guardar la serie del RUC adicional",
                    "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)", setting.key,
                    *setting.value, now));
  }
  TRY(sp.commit("Error guardando el punto de emisión del RUC"));
  return success();
}

Result<std::vector<PendingRucRow>> read_pending_ruc_rows(db::Conn& c) {
  return db::read_fitting_records<PendingRucRow>(
      c,
      "SELECT remote_id, ruc, legal_name, comercial_name, tipo_sri, invoice_environment, dir_matriz "
      "FROM issuers_local WHERE issuer_type = 'rucadicional' AND is_active = 1 AND sync_state = 'pending'",
      {});
}

Result<RucState> read_ruc_state(db::Conn& c, std::int64_t remote_id) {
  auto stmt = TRY(db::query_row(c,
                                "SELECT COUNT(*) > 0, COALESCE(is_default, 0) FROM issuers_local "
                                "WHERE remote_id = ?1 AND issuer_type = 'rucadicional' AND is_active = 1",
                                remote_id));
  RucState state;
  state.exists = TRY(db::read_flag(stmt, 0));
  state.is_default = TRY(db::read_flag(stmt, 1));
  return state;
}

}  // namespace mq::ruc_adicional
