// The method kinds other parts of the system treat specially, and the money
// kinds of the box figures.
#include <sqlite3.h>

#include "commands/company/payment_methods/operations.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/db/conn.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "startup/startup_steps.hpp"

namespace mq::payment_methods {

namespace {

// The SQL face of payment_kind: a NULL argument and a text that names no kind both answer NULL, so
// statements cannot tell the two apart.
void payment_kind_sql(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (text == nullptr) {
    sqlite3_result_null(ctx);
    return;
  }
  // The byte count is asked for after sqlite3_value_text, since that call may convert the value to
  // UTF-8 and change its length.
  const auto kind = payment_kind(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
  if (!kind) {
    sqlite3_result_null(ctx);
    return;
  }
  const std::string_view name = payment_kind_name(*kind);
  // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds only while
  // payment_kind_name returns string literals.
  sqlite3_result_text(ctx, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
}

}  // namespace

bool is_store_credit_tipo_pago(std::string_view tipo_pago) {
  // Not trimmed: " saldo_favor" is an ordinary kind.
  return tipo_pago.size() == 11 && text::ascii_lower(tipo_pago) == "saldo_favor";
}

bool is_plataforma_payment(std::optional<std::string_view> tipo_pago) {
  constexpr std::string_view kPlatform = "plataforma";
  const std::string_view kind = text::trim_unicode_space(tipo_pago.value_or(std::string_view()));
  // Lengths are compared first, so a lower-cased copy is made only for ten-byte text.
  return kind.size() == kPlatform.size() && text::ascii_lower(kind) == kPlatform;
}

// Whole words are compared after trimming and folding: " Efectivo " gives Cash, "efectivo usd"
// gives none.
std::optional<PaymentKind> payment_kind(std::string_view tipo_pago) {
  const std::string kind = text::ascii_lower(text::trim_unicode_space(tipo_pago));
  if (kind == "efectivo" || kind == "cash") return PaymentKind::Cash;
  if (kind == "transferencia" || kind == "trasferencia" || kind == "transfer") return PaymentKind::Transfer;
  if (kind == "tarjeta" || kind == "pasarela" || kind == "card") return PaymentKind::Card;
  return std::nullopt;
}

std::string_view payment_kind_name(PaymentKind kind) {
  switch (kind) {
    case PaymentKind::Cash: return "cash";
    case PaymentKind::Transfer: return "transfer";
    case PaymentKind::Card: return "card";
  }
  // Reached only by a value outside the enum, as each enumerator returns above.
  return "cash";
}

Result<void> register_payment_kind_function(db::Conn& c) {
  // SQLITE_DETERMINISTIC holds because the answer depends on the argument alone; making
  // payment_kind read a setting or a table would break it. SQLITE_INNOCUOUS lets views and
  // triggers call it even with trusted_schema off.
  const int rc = sqlite3_create_function_v2(c.raw(), "payment_kind", 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                            &payment_kind_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return db::db_error(c, "Error registrando la función de tipo de pago");
  return success();
}

void register_payment_methods_sql_functions(startup::StartupSteps& steps) {
  // SQLite keeps functions per connection, so the step is queued as a pointer and run later with a
  // connection.
  steps.sql_functions.push_back(&register_payment_kind_function);
}

}  // namespace mq::payment_methods
