// The SRI payment forms an invoice may name when the sale has no payment rows.
#include <array>
#include <utility>

#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/company/bootstrap/local_readers.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::bootstrap {

namespace {

// Codes and names fixed by the tax authority.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSriPaymentForms{{
    {"01", "SIN UTILIZACION DEL SISTEMA FINANCIERO"},
    {"15", "COMPENSACION DE DEUDAS"},
    {"16", "TARJETA DE DEBITO"},
    {"17", "DINERO ELECTRONICO"},
    {"18", "TARJETA PREPAGO"},
    {"19", "TARJETA DE CREDITO"},
    {"20", "OTROS CON UTILIZACION DEL SISTEMA FINANCIERO"},
    {"21", "ENDOSO DE TITULOS"},
}};

}  // namespace

// The comparison is exact, with no trimming and no number parsing: "20" is known, while " 20" and
// "1" are not. A caller holding text from a user or a column trims it first, as both callers in
// this unit do.
bool is_sri_payment_code(std::string_view code) {
  for (const auto& [known, name] : kSriPaymentForms) {
    if (code == known) return true;
  }
  return false;
}

// An unknown code gets the name of the first entry, the one for "01", so a caller has a name to
// print whatever it passes.
std::string_view sri_payment_method_names(std::string_view code) {
  for (const auto& [known, name] : kSriPaymentForms) {
    if (code == known) return name;
  }
  return kSriPaymentForms.front().second;
}

// Only a statement that fails is an error. No readable row, or a code outside the table, falls
// back to "01".
Result<std::string> get_default_invoice_payment_code(db::Conn& c) {
  auto stored = detail::read_row_or_none(c, "SELECT default_invoice_payment_code FROM settings_snapshot WHERE id = 1",
                                         {}, [](const db::Stmt& s) { return db::read_text(s, 0); });
  if (!stored.ok()) return db::db_error("Error leyendo forma de pago predeterminada", stored.error());
  if (*stored) {
    // The view points into `stored`, hence the copy into a string on return. A stored " 20 "
    // answers "20".
    const std::string_view code = text::trim_unicode_space(**stored);
    if (is_sri_payment_code(code)) return std::string(code);
  }
  return std::string(kSriPaymentForms.front().first);
}

}  // namespace mq::bootstrap
