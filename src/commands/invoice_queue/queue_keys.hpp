// The queue's marker keys and the table mapping its files share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "commands/fiscal_receipts/fiscal_receipts.hpp"
#include "core/json/json.hpp"

namespace mq::invoice_queue {

using fiscal_receipts::FiscalTable;

// Written to storage: the forms must not change, or markers outlive their document.
inline std::string auto_stop_key(std::int64_t empresa_id, FiscalTable t, std::string_view local_id) {
  return fmt::format("fiscal_auto_stop:{}:{}:{}", empresa_id, fiscal_receipts::fiscal_table_sql(t), local_id);
}
inline std::string queue_phase_key(std::int64_t empresa_id, FiscalTable t, std::string_view local_id) {
  return fmt::format("fiscal_queue_phase:{}:{}:{}", empresa_id, fiscal_receipts::fiscal_table_sql(t), local_id);
}
inline std::string queue_seed_key(std::int64_t empresa_id, FiscalTable t, std::string_view local_id) {
  return fmt::format("fiscal_queue_seed:{}:{}:{}", empresa_id, fiscal_receipts::fiscal_table_sql(t), local_id);
}

inline constexpr std::string_view kInvalidFiscalTable = "Tabla fiscal inválida";

inline constexpr std::string_view kMetaUpsert =
    "INSERT INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3) "
    "ON CONFLICT(key) DO UPDATE SET value=excluded.value,updated_at=excluded.updated_at";

// A fiscal step that failed for want of a connection: by its error text, or
// by the code of the answer it gave instead.
inline bool is_offline_text(std::string_view text) {
  return text.starts_with("Sin conexión") || text.find("conexión a internet") != std::string_view::npos;
}
inline bool is_connect_failed_answer(const json::Json& answer) {
  if (!answer.is_object()) return false;
  auto code = answer.find("error_code");
  return code != answer.end() && code->is_string() && code->get_ref<const std::string&>() == "CONNECT_FAILED";
}

}  // namespace mq::invoice_queue
