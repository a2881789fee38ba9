// Giving up a document's number after the tax authority reported it taken.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "commands/company/fe_numbering/credit_note_counter.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::fe_numbering {

namespace {

// Numbers have nine digits on the document.
constexpr std::int64_t kFirstTenDigitNumber = 1'000'000'000;
// A document is renumbered at most this many times.
constexpr std::size_t kRenumberingLimit = 3;

// The number is cleared only from a document that still holds it, belongs to
// the company and carries no authorisation evidence; one marked uncertain
// only when the number is known to be used elsewhere. Written out per kind:
// no table name is put into SQL. The authorised XML is the stored
// documents'.
std::string clear_number_sql(FiscalDocument kind) {
  // Both branches bind the same four parameters in the same order: document, company, retired
  // number, and whether a document marked uncertain may be cleared too. All guards sit in the
  // UPDATE's own WHERE clause, so testing and clearing are one step, and the caller learns the
  // outcome from the changed-row count.
  if (kind == FiscalDocument::Invoice) {
    return "UPDATE sales SET sri_secuencial=NULL,doc_name=NULL,sri_secuencial_reserved=1,sri_transmit_uncertain=0 "
           "WHERE local_id=?1 AND empresa_id=?2 AND sri_secuencial=?3 AND (?4 OR COALESCE(sri_transmit_uncertain,0)=0) "
           "AND COALESCE(clave_acceso,'')='' AND COALESCE(numero_autorizacion,'')='' AND NOT " +
           db::stored_document_present_sql(db::DocumentOwner::Sale, db::StoredDocument::AuthorisedXml,
                                           "sales.local_id");
  }
  return "UPDATE sale_returns_local SET sri_secuencial=NULL,doc_name=NULL,sri_secuencial_reserved=1,"
         "sri_transmit_uncertain=0 WHERE local_id=?1 AND empresa_id=?2 AND sri_secuencial=?3 "
         "AND (?4 OR COALESCE(sri_transmit_uncertain,0)=0) AND COALESCE(clave_acceso,'')='' "
         "AND COALESCE(numero_autorizacion,'')='' AND NOT " +
         db::stored_document_present_sql(db::DocumentOwner::SaleReturn, db::StoredDocument::AuthorisedXml,
                                         "sale_returns_local.local_id");
}

constexpr std::string_view kUpsertMeta =
    "INSERT INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3) "
    "ON CONFLICT(key) DO UPDATE SET value=excluded.value,updated_at=excluded.updated_at";

// A document without a log row gets an empty array, meaning no renumbering yet. Text that does not
// parse, or parses to something other than an array, is an error: treating it as empty would
// restart the count towards the limit and overwrite the entries already stored.
Result<json::Json> read_retirement_log(db::Conn& c, const std::string& key) {
  const auto stored = TRY(db::query_value<std::string>(
      c, "Error leyendo la bitácora de numeración", "SELECT value FROM app_meta WHERE key=?1", key));
  if (!stored) return json::Json::array();
  auto log = json::parse(*stored);
  if (!log.ok() || !log->is_array()) return Error{"Bitácora de numeración ilegible."};
  return std::move(log).value();
}

Result<std::int64_t> current_counter(db::Conn& c, FiscalDocument kind, const std::string& key) {
  if (kind == FiscalDocument::Invoice) return read_sequence_counter(c, key);
  const auto counter = TRY(detail::read_credit_note_counter(c, key));
  if (!counter) return Error{"El contador de notas de crédito no es válido."};
  return *counter;
}

}  // namespace

// Returns true when the number was retired and false when the limit is reached, with nothing
// changed in that case; every other refusal is an error. It clears the number, raises the series
// counter past highest_claimed and logs the retirement, all in one savepoint.
Result<bool> renumber_after_conflict(const RequestCtx& ctx, db::Guard& g, FiscalDocument kind,
                                     const DocumentSeries& series, std::string_view local_id,
                                     std::int64_t retired_number, std::int64_t highest_claimed,
                                     std::string_view now, RetiredNumber why) {
  // The maximum is tested first because the additions after it would overflow. The new floor must
  // lie above the retired number and still fit nine digits: with 120 retired, a highest claim of
  // 119 is refused and 120 gives a floor of 121. A claim of 999999999 is refused, since the next
  // number has ten digits.
  if (highest_claimed == std::numeric_limits<std::int64_t>::max() || highest_claimed + 1 <= retired_number ||
      highest_claimed + 1 >= kFirstTenDigitNumber) {
    return Error{"Secuencial de recuperación fuera de rango."};
  }
  const std::int64_t claimed_floor = highest_claimed + 1;
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The key names one document of one company, so the limit counts per document and not per
  // series.
  const std::string log_key =
      fmt::format("fiscal_number_retired:{}:{}:{}", empresa_id, document_table(kind), local_id);
  const bool used_elsewhere = why == RetiredNumber::UsedElsewhere;

  auto tx = TRY(g.savepoint("fe_renumbering"));
  json::Json log = TRY(read_retirement_log(c, log_key));
  // This comes before the first write, so a document with three entries keeps its number, its
  // counter and its log as they were.
  if (log.size() >= kRenumberingLimit) return false;

  const int cleared =
      TRY(db::execute(
          c, "Error liberando el número del comprobante",
          clear_number_sql(kind), local_id, empresa_id, retired_number, used_elsewhere));
  // Zero rows means one of the WHERE guards failed, for instance because the document no longer
  // holds retired_number. Going on would log the retirement of a number that was not taken away.
  if (cleared != 1) return Error{"El comprobante cambió antes de recuperar su número."};

  const std::string series_key = counter_key(kind, series);
  const std::int64_t counter = TRY(current_counter(c, kind, series_key));
  const std::int64_t log_floor = TRY(read_series_floor(ctx, c, kind, series));
  // The largest of the three wins, so the counter never moves backwards: a stored 121, a claimed
  // floor of 131 and a log floor of 125 give 131.
  const std::int64_t raised = std::max({counter, claimed_floor, log_floor});
  TRY(db::execute(c, "Error guardando el contador de la serie", kUpsertMeta, series_key, std::to_string(raised), now));

  json::Json entry = json::Json::object();
  entry["at"] = now;
  // The entry keeps the raised counter, not just highest_claimed + 1, so the log records the full
  // floor that applied at this retirement.
  entry["floor"] = raised;
  entry["reason"] = used_elsewhere ? "number_used_by_other_comprobante" : "SEQUENTIAL_CONFLICT";
  entry["secuencial"] = retired_number;
  entry["series"] = series_key;
  log.push_back(std::move(entry));
  TRY(db::execute(c, "Error guardando la bitácora de numeración", kUpsertMeta, log_key, json::write_value(log), now));

  TRY(clear_invoice_attempt_marker(c, empresa_id, attempt_document_key(kind, local_id)));
  // This has to follow the clearing and the counter update: reserve_fiscal_sequential returns a
  // number the document still holds, and it starts from the stored counter. For the other reason
  // the document stays without a number here.
  if (used_elsewhere) TRY(reserve_fiscal_sequential(ctx, g, kind, series, local_id, now));
  TRY(tx.commit("Error guardando la renumeración"));
  return true;
}

}  // namespace mq::fe_numbering
