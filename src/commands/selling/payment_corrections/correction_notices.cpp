// Corrections the cloud refused for good, told to the user until dismissed,
// and whether the cloud takes corrections at all.
#include <fmt/format.h>

#include <array>

#include "commands/selling/payment_corrections/operations.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::payment_corrections {
namespace {

// Only the newest notices are listed. Dismissing one takes it out of the query, which lets an
// older one move up into the list.
constexpr int kListedCorrectionNotices = 20;

// The events the handling of a refusal marked; the prefixes are stored in
// the events and matched here: never change them.
constexpr std::string_view kNoticeEventsSql =
    "type IN ('payment.updated', 'payment.deleted') AND status = 'failed_permanent' AND "
    "(error_message LIKE 'REVERTIDO %' OR error_message LIKE 'REVERSION_FALLIDA %')";

// The members mirror the columns selected in `get_payment_correction_notices`, so change the two
// together.
struct CorrectionNoticeRow {
  std::string event_id;
  std::string type;
  std::string payload_json;
  std::string error_message;
  std::string updated_at;
};
constexpr auto json_record(const CorrectionNoticeRow*) {
  return json::record_of<CorrectionNoticeRow>("CorrectionNoticeRow");
}

// What the user reads for the cloud's code: the second word of the stored
// text, without its trailing colons.
std::string_view refusal_reason(std::string_view error_message) {
  struct Reason {
    std::string_view code;
    std::string_view reason;
  };
  // The same codes are listed in `is_payment_correction_rejection`, which decides what gets
  // reverted. A code added only there still produces a notice, but with the general sentence at
  // the end of this function. The array size has to follow the number of entries.
  static constexpr std::array<Reason, 18> kReasons = {{
      {"FORBIDDEN", "tu usuario no tiene permiso en la nube para este cambio"},
      {"PAYMENT_STALE", "el cobro había cambiado antes en la nube"},
      {"SALE_NOT_FOUND", "la nube no encontró este cobro"},
      {"PAYMENT_DELETED", "el cobro ya estaba eliminado en la nube"},
      {"CASH_TURN_CLOSED", "el turno de caja ya estaba cerrado en la nube"},
      {"CASH_TURN_FROZEN", "el turno de caja ya estaba cerrado en la nube"},
      {"SALE_HAS_RETURNS", "la venta tiene devoluciones"},
      {"PAYMENT_NOT_FOUND", "la nube no encontró este cobro"},
      {"TRANSACTION_LOCKED", "el período contable de la venta ya está cerrado"},
      {"MISSING_PAYMENT_REF", "la nube no encontró este cobro"},
      {"PAYMENT_REF_MISMATCH", "la nube no encontró este cobro"},
      {"PAYMENT_GATEWAY_LOCKED", "el cobro se hizo con una pasarela de pago"},
      {"PAYMENT_METHOD_INVALID", "el método de pago no existe en la nube"},
      {"PAYMENT_AMOUNT_INVALID", "el monto no encaja con el saldo de la venta"},
      {"PAYMENT_CORRECTION_INVALID",
       "el asiento contable de la venta no permite el cambio; revísalo en Contabilidad"},
      {"ACCOUNTING_PAYLOAD_REQUIRED",
       "el asiento contable de la venta no permite el cambio; revísalo en Contabilidad"},
      {"PAYMENT_AMOUNT_EXCEEDS_BALANCE", "el monto no encaja con el saldo de la venta"},
      {"SALE_PLATFORM_COLLECTION_REQUIRES_WEB", "Esta venta la cobró PedidosYa y no se puede anular aquí."},
  }};
  const auto words = text::split_unicode_space(error_message);
  // For "REVERTIDO PAYMENT_STALE: texto" the second word is "PAYMENT_STALE:", which loses its
  // colon and then matches the table. The comparison is exact, including upper case.
  if (words.size() >= 2) {
    std::string_view code = words[1];
    while (!code.empty() && code.back() == ':') code.remove_suffix(1);
    for (const Reason& known : kReasons) {
      if (known.code == code) return known.reason;
    }
  }
  // Reached when the text has no second word or its code is not in the table, so the message
  // always has a reason to show.
  return "la nube no aceptó el cambio";
}

// A payment without a sale id, an unknown sale and a blank reference all give an empty value, and
// the message then leaves the sale out. Only a failing query is an error.
Result<std::optional<std::string>> notice_sale_ref(db::Conn& c, std::int64_t empresa_id, const json::Json& payment) {
  const auto sale = payment.find("sale_local_id");
  if (sale == payment.end() || !sale->is_string()) return std::optional<std::string>();
  const auto ref = TRY(db::query_value<std::string>(
      c, "Error leyendo la referencia de la venta",
      "SELECT remote_ref FROM sales WHERE local_id = ?1 AND empresa_id = ?2", sale->get<std::string>(),
      empresa_id));
  if (!ref) return std::optional<std::string>();
  const std::string_view trimmed = text::trim_unicode_space(*ref);
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(trimmed));
}

// Builds the notice from whatever the event still offers. A payload that does not parse or lacks
// the expected objects is no error: the amount keeps its initial value and the sale is left out,
// so the user still learns of the refusal.
Result<PaymentCorrectionNotice> notice_of(db::Conn& c, std::int64_t empresa_id, CorrectionNoticeRow row) {
  PaymentCorrectionNotice notice;
  notice.event_id = std::move(row.event_id);
  notice.kind = std::move(row.type);
  // A search limited to position 0 works as a prefix test. Rows reach this point with one of two
  // prefixes, so false means that the local restoration failed.
  notice.reverted = row.error_message.rfind("REVERTIDO", 0) == 0;
  notice.occurred_at = std::move(row.updated_at);
  auto payload = json::parse(row.payload_json);
  // An empty object stands in for a missing payment, so the lookups below need no null check.
  // Otherwise the pointer refers into `payload`, which must stay alive and unchanged until the
  // last use.
  static const json::Json kNoPayment = json::Json::object();
  const json::Json* payment = &kNoPayment;
  if (payload.ok() && payload->is_object()) {
    if (const auto it = payload->find("payment"); it != payload->end() && it->is_object()) payment = &*it;
  }
  // The amount shown is the one from before the correction, which is what the sale holds again
  // after a successful reversal.
  if (const auto before = payment->find("before"); before != payment->end() && before->is_object()) {
    if (const auto montant = before->find("montant"); montant != before->end() && montant->is_number()) {
      notice.amount = montant->get<double>();
    }
  }
  notice.sale_ref = TRY(notice_sale_ref(c, empresa_id, *payment));
  const std::string sale_part = notice.sale_ref ? " de la venta " + *notice.sale_ref : std::string();
  const std::string amount = money::format_money(notice.amount);
  const std::string_view reason = refusal_reason(row.error_message);
  // The failed reversal is handled first, whatever the kind of event, because the other two
  // messages claim that the payment is back as it was.
  if (!notice.reverted) {
    notice.message = fmt::format(
        "La nube no aceptó el cambio del cobro de $ {}{}: {}. Aquí no se pudo dejar como estaba; revísalo en la web.",
        amount, sale_part, reason);
  } else if (notice.kind == "payment.deleted") {
    notice.message =
        fmt::format("No se eliminó el cobro de $ {}{}: {}. El cobro sigue en la venta.", amount, sale_part, reason);
  } else {
    notice.message = fmt::format("No se guardó el cambio del cobro de $ {}{}: {}. El cobro quedó como estaba.", amount,
                                 sale_part, reason);
  }
  return notice;
}

// "1" when the capability list holds the name.
std::string capability_value(const json::Json& capabilities, std::string_view name) {
  // Anything other than an array counts as not having the capability, and so do entries that are
  // not strings.
  if (!capabilities.is_array()) return "0";
  for (const auto& item : capabilities) {
    if (item.is_string() && item.get<std::string>() == name) return "1";
  }
  return "0";
}

}  // namespace

// The same two types appear in `kNoticeEventsSql` and in `is_payment_correction_rejection`. A new
// kind of correction has to be added in all three places.
bool is_payment_correction_event(std::string_view event_type) {
  return event_type == "payment.updated" || event_type == "payment.deleted";
}

// Events with equal times are ordered by rowid, so the later inserted one comes first and the
// limit cuts at a stable place.
Result<std::vector<PaymentCorrectionNotice>> get_payment_correction_notices(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto stmt = db::prepare_bound(c,
                                fmt::format("SELECT event_id, type, COALESCE(payload_json, '') AS payload_json, "
                                            "error_message, updated_at FROM sync_events WHERE empresa_id = ?1 AND {} "
                                            "ORDER BY updated_at DESC, rowid DESC LIMIT {}",
                                            kNoticeEventsSql, kListedCorrectionNotices),
                                {empresa_id});
  if (!stmt.ok()) return Error{"No se pudieron consultar los avisos de cobros: " + stmt.error().message};
  // All rows are read before any notice is built, so the sale lookups do not run while this
  // statement is still being stepped.
  auto rows = db::read_remaining_records<CorrectionNoticeRow, db::ColumnKinds::Converted>(*stmt);
  if (!rows.ok()) return Error{"No se pudieron leer los avisos de cobros: " + rows.error().message};
  std::vector<PaymentCorrectionNotice> out;
  out.reserve(rows->size());
  // A sale lookup that fails ends the whole list with that error instead of dropping one notice.
  for (CorrectionNoticeRow& row : *rows) out.push_back(TRY(notice_of(c, empresa_id, std::move(row))));
  return out;
}

Result<void> dismiss_payment_correction_notice(const RequestCtx& ctx, db::Database& db, std::string event_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The notice condition is repeated here so that an event in any other state, such as one still
  // waiting to be sent, cannot be marked as dismissed. No matching row is still a success: a
  // second dismissal finds the status already changed and does nothing.
  TRY(db::execute(c, "No se pudo marcar el aviso como visto",
                  fmt::format("UPDATE sync_events SET status = 'dismissed', updated_at = ?1 WHERE event_id = ?2 AND "
                              "empresa_id = ?3 AND {}",
                              kNoticeEventsSql),
                  time::now_rfc3339(), event_id, empresa_id));
  return success();
}

// Keeps the cloud's abilities as "1" or "0" in `app_meta`. An answer listing only
// "payment.correction" stores "1" for the first key and "0" for the second.
Result<void> store_payment_correction_capabilities(db::Conn& c, const json::Json& pull_answer, std::string_view now) {
  if (!pull_answer.is_object()) return success();
  std::string correction;
  std::string sale_collection;
  // A present list settles both values, even when it is empty or not an array, since a name that
  // is not found becomes "0".
  if (const auto capabilities = pull_answer.find("sync_capabilities"); capabilities != pull_answer.end()) {
    correction = capability_value(*capabilities, "payment.correction");
    sale_collection = capability_value(*capabilities, "payment.correction.sale_collection");
  } else if (pull_answer.contains("product_page")) {
    // An answer with a product page but no list is taken as a cloud that has neither capability,
    // which also clears a "1" stored earlier.
    correction = sale_collection = "0";
  } else {
    // An answer with neither member says nothing about capabilities, so the stored values stay.
    return success();
  }
  // The pairs hold references to the two strings, which must outlive the loop.
  for (const auto& [key, value] : {std::pair<std::string_view, const std::string&>{"cloud_cap_payment_correction",
                                                                                    correction},
                                   {"cloud_cap_payment_correction_sale_collection", sale_collection}}) {
    TRY(db::execute(c, "No se pudo guardar la capacidad de la nube",
                    "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)", std::string(key),
                    value, std::string(now)));
  }
  return success();
}

}  // namespace mq::payment_corrections
