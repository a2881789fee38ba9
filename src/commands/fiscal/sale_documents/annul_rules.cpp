// Whether an authorised invoice may still be annulled directly at the SRI;
// outside these rules the user issues a credit note. The rules read only.
#include <date/date.h>

#include "commands/fiscal/sale_documents/operations.hpp"
#include "commands/selling/clients/clients.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/json/encode.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/clock.hpp"
#include "datetime/moment_text.hpp"

namespace mq::sale_documents {
namespace {

// The emission day: the authorisation date when it is not blank, else the
// sale's date; none when the text does not begin with a plain date.
std::optional<date::year_month_day> annul_emission_day(const sales::SaleAnnulmentRulesRow& row) {
  const std::optional<std::string>& source =
      (row.fecha_autorizacion && !text::trim_unicode_space(*row.fecha_autorizacion).empty()) ? row.fecha_autorizacion
                                                                                             : row.date;
  if (!source || source->size() < 10) return std::nullopt;
  const std::string_view head = std::string_view(*source).substr(0, 10);
  // The tenth byte must end a character.
  if (source->size() > 10 && (static_cast<unsigned char>((*source)[10]) & 0xC0) == 0x80) return std::nullopt;
  return datetime::read_plain_date(head, datetime::DatePattern::YearMonthDay);
}

// The SRI counts days at UTC-5 whatever the company's zone.
date::year_month_day sri_today() {
  return date::year_month_day{date::floor<date::days>(time::now() - std::chrono::hours(5))};
}

}  // namespace

Result<void> check_annul_allowed(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  const std::int64_t company = TRY(read_current_empresa_id(ctx, c));
  if (company < 1) return Error{"No hay una empresa activa para procesar la anulación."};
  TRY(sales::require_sale_in_view(ctx, c, sale_local_id));
  auto read = sales::read_sale_annulment_rules(c, sale_local_id, company);
  if (!read.ok()) return db::db_error("Error leyendo venta", read.error());
  if (!*read) return Error{"Venta no encontrada"};
  const sales::SaleAnnulmentRulesRow row = std::move(**read);

  TRY(sales::load_sale_origin(ctx, c, sale_local_id, "Esta venta la cobró PedidosYa y no se puede anular aquí."));

  const clients::BuyerIdentity buyer = TRY(clients::load_client_identity(c, row.client_id, row.client_local_id, company));
  if (clients::is_consumidor_final(json::encode(buyer))) {
    return Error{"Anulación no permitida: desde el 1 de enero de 2026, según la Resolución NAC-DGERCGC25-00000017, "
                 "los comprobantes emitidos a consumidor final no pueden anularse de forma directa."};
  }

  if (const auto emitted = annul_emission_day(row)) {
    // The 7th of the month after the emission; December's falls in January.
    const date::year_month next = date::year_month{emitted->year(), emitted->month()} + date::months{1};
    const date::year_month_day deadline{next.year(), next.month(), date::day{7}};
    if (date::sys_days{sri_today()} > date::sys_days{deadline}) {
      return Error{"Anulación fuera de plazo: solo se permite hasta el 7 del mes siguiente a la emisión. Debe usar "
                   "una nota de crédito según la normativa."};
    }
  }
  return success();
}

Result<void> check_can_annul(const RequestCtx& ctx, db::Database& db, std::string sale_local_id) {
  auto guard = TRY(db.read());
  return check_annul_allowed(ctx, guard.conn(), sale_local_id);
}

}  // namespace mq::sale_documents
