// The local side of the company's Payphone switch: the payment method the
// sale screens offer for Payphone and the bank row that stands for the
// gateway. Nothing is sent to the cloud and no outbox event is written.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "commands/selling/payphone/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::payphone {
namespace {

constexpr std::string_view kMethodSyncError = "Error sincronizando método Payphone";
constexpr std::string_view kMethodInsertError = "Error registrando método de pago Payphone";
constexpr std::string_view kGatewayBankError = "Error registrando la cuenta de Payphone";

// The session's company; 1 when no session row holds one.
Result<std::int64_t> payphone_company(db::Conn& c) {
  const auto empresa = TRY(db::query_value<std::int64_t>(c, "Error leyendo la sesión",
                                                         "SELECT empresa_id FROM auth_session WHERE id = 1"));
  return empresa && *empresa > 0 ? *empresa : 1;
}

// One above the highest id of the whole table, so a new row is positive and
// above every company's rows.
Result<std::int64_t> next_positive_id(db::Conn& c, std::string_view context, std::string_view sql) {
  const auto highest = TRY(db::query_value<std::int64_t>(c, context, sql));
  return std::max<std::int64_t>(highest.value_or(0), 0) + 1;
}

Result<void> switch_payphone_methods(db::Conn& c, std::int64_t empresa_id, bool is_active, const std::string& now) {
  // Found by name or by the flag, not by the payment-form code "20": most
  // card and transfer methods carry that code, and they are not Payphone's.
  auto found = db::query_column<std::int64_t>(
      c, "Error leyendo los métodos de pago de Payphone",
      "SELECT remote_id FROM payment_methods_local WHERE empresa_id = ?1 AND deleted_at IS NULL "
      "AND (name LIKE '%Payphone%' OR is_payphone = 1) ORDER BY remote_id",
      empresa_id);
  if (!found.ok()) return std::move(found).error();
  const std::int64_t flag = is_active ? 1 : 0;
  for (const std::int64_t remote_id : *found) {
    TRY(db::execute(c, kMethodSyncError,
                    "UPDATE payment_methods_local SET is_payphone = ?1, is_active = ?1, updated_at = ?2 "
                    "WHERE remote_id = ?3 AND empresa_id = ?4 AND deleted_at IS NULL",
                    flag, now, remote_id, empresa_id));
  }
  if (!found->empty() || !is_active) return success();
  const std::int64_t remote_id =
      TRY(next_positive_id(c, kMethodInsertError, "SELECT MAX(remote_id) FROM payment_methods_local"));
  TRY(db::execute(c, kMethodInsertError,
                  "INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
                  "billing_method_code, is_payphone, requires_bank_account, is_active, updated_at) VALUES "
                  "(?1, ?2, 'Payphone', 'tarjeta', 'OTROS CON UTILIZACION DEL SISTEMA FINANCIERO', '20', 1, 0, 1, "
                  "?3)",
                  remote_id, empresa_id, now));
  return success();
}

// Created once, on the first switching on, and left alone afterwards. Any
// company's marked row counts.
Result<void> ensure_gateway_bank(db::Conn& c, std::int64_t empresa_id, const std::string& now) {
  const bool exists = TRY(db::query_exists(
      c, kGatewayBankError, "SELECT 1 FROM banks_local WHERE no_cuenta = 'PAYPHONE_AUTO' AND deleted_at IS NULL"));
  if (exists) return success();
  const std::int64_t remote_id = TRY(next_positive_id(c, kGatewayBankError, "SELECT MAX(remote_id) FROM banks_local"));
  TRY(db::execute(c, kGatewayBankError,
                  "INSERT INTO banks_local (remote_id, empresa_id, nombre, titular, nombre_banco, tipo, no_cuenta, "
                  "saldo, is_active, created_at, updated_at) VALUES "
                  "(?1, ?2, 'Payphone', 'Empresa', 'Payphone', 'PASARELA', 'PAYPHONE_AUTO', 0, 1, ?3, ?3)",
                  remote_id, empresa_id, now));
  return success();
}

}  // namespace

Result<PayphoneArtifactsResult> payphone_sync_local_artifacts(const RequestCtx&, db::Database& db, bool is_active) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  // One write: a failure leaves the methods and the bank row as they were.
  auto tx = guard.savepoint("payphone_artifacts");
  if (!tx.ok()) return db::db_error(kMethodSyncError, tx.error());
  const std::int64_t empresa_id = TRY(payphone_company(c));
  const std::string now = time::now_rfc3339();
  TRY(switch_payphone_methods(c, empresa_id, is_active, now));
  if (is_active) TRY(ensure_gateway_bank(c, empresa_id, now));
  TRY(tx->commit(kMethodSyncError));
  return PayphoneArtifactsResult{is_active, true, true};
}

}  // namespace mq::payphone
