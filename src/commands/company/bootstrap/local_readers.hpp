// The readers of the local tables behind the local context and the
// point-of-sale settings, by column name. Each one-row reader answers its
// record, or nullopt when the row is missing or a required column cannot be
// read (the caller takes its fallback); a statement that cannot run is an
// error. The caller holds the database lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/company/bootstrap/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"
#include "db/queries/row_read.hpp"

namespace mq::bootstrap::detail {

// The first row through `read`, with an unreadable row counted as none.
template <class Read>
auto read_row_or_none(db::Conn& c, std::string_view sql, const std::vector<db::SqlValue>& values, Read&& read)
    -> Result<std::optional<typename std::invoke_result_t<Read&, const db::Stmt&>::value_type>> {
  using T = typename std::invoke_result_t<Read&, const db::Stmt&>::value_type;
  auto row = TRY(db::read_one(c, sql, values, [&](const db::Stmt& s) -> Result<std::optional<T>> {
    auto record = read(s);
    if (!record.ok()) return std::optional<T>{};
    return std::optional<T>{std::move(record).value()};
  }));
  if (!row) return std::optional<T>{};
  return std::move(*row);
}

// A statement of the local context that failed: "Error: " and its text.
Error statement_error(const Error& e);

// A value stored as text in app_meta; a NULL or a value of another type
// counts as missing.
Result<std::optional<std::string>> read_meta_text(db::Conn& c, std::string_view key);

// The company's row; a statement that fails is statement_error's, a row
// that cannot be read "No se pudieron leer los datos locales de la empresa:
// …" naming its column.
Result<std::optional<CompanyInfo>> read_local_company(db::Conn& c, std::int64_t empresa_id);
// Without `include_tax_in_cost` and `sales_channels`, which the caller adds.
Result<std::optional<SettingsInfo>> read_local_settings(db::Conn& c, bool desktop_offline_mode);
Result<std::optional<PosSettingsInfo>> read_local_pos_settings(db::Conn& c);
// The request's user: a terminal's session user from the desktop users,
// else this desktop's signed-in one.
Result<std::optional<UserInfo>> read_session_user(const RequestCtx& ctx, db::Conn& c);
using ClientKey = std::variant<std::string, std::int64_t>;  // local id, or cloud id
Result<std::optional<ClientInfo>> read_client_info(db::Conn& c, const ClientKey& key);
Result<std::optional<OpenBoxInfo>> read_open_box(db::Conn& c, std::int64_t user_id);

// The company's transactional warehouses with their active routes, all or
// nothing: "Error: …" when the statement cannot start, "No se pudo leer el
// catálogo completo de almacenes: …" when a row cannot be read.
Result<std::vector<WarehouseInfo>> read_local_warehouses(db::Conn& c, std::int64_t empresa_id, std::int64_t user_id);
// Rows that cannot be read are left out; "Error: …" when the statement fails.
Result<std::vector<PaymentMethodInfo>> read_local_payment_methods(db::Conn& c);
Result<std::vector<BankInfo>> read_local_banks(db::Conn& c);
Result<std::vector<std::string>> read_enabled_permissions(db::Conn& c);
// Rows that cannot be read are left out; "Error: …" when the statement fails.
Result<std::vector<IssuerInfo>> read_active_issuers(db::Conn& c);
// The database's error text alone when the statement fails.
Result<std::vector<CashManagementInfo>> read_active_cash_managements(db::Conn& c, std::int64_t empresa_id);

std::optional<std::int64_t> choose_default_warehouse(std::optional<std::int64_t> resolved,
                                                     const std::vector<WarehouseInfo>& warehouses);

}  // namespace mq::bootstrap::detail
