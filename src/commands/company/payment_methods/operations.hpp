// The payment-method catalogue: most methods come from the cloud; the page
// may list them, make local ones (with provisional negative ids), edit them
// and switch them on or off. The reserved store-credit method is never
// touched from here, and a delivery-platform method deleted in the cloud is
// only switched off. No outbox event is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/company/payment_methods/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::payment_methods {

// Registers payment_kind on a connection; the programs do it on every one
// (register_payment_methods_sql_functions).
Result<void> register_payment_kind_function(db::Conn& c);

// Every company's methods, active ones first, then by name as SQLite
// compares text. Rows that cannot be read are left out.
Result<std::vector<PaymentMethodInfo>> list_payment_methods(db::Database& db);
// Creating, editing and switching need `setting_system` (the company's
// configuration sentence otherwise), checked after the form; without a
// session nobody holds it. A terminal session granted it but of no company
// fails on the company column.
Result<PaymentMethodInfo> create_payment_method(const RequestCtx& ctx, db::Database& db, std::string name,
                                                std::string tipo_pago, std::string billing_method_code,
                                                bool requires_bank_account);
Result<void> update_payment_method(const RequestCtx& ctx, db::Database& db, std::int64_t id, std::string name,
                                   std::string tipo_pago, std::string billing_method_code,
                                   bool requires_bank_account);
// An id that matches no row changes nothing and succeeds.
Result<void> set_payment_method_active(const RequestCtx& ctx, db::Database& db, std::int64_t id, bool active);

}  // namespace mq::payment_methods
