// A sale pulled from the cloud merged into its local copy, field by field:
// the fiscal state only moves forward, identifiers and documents stored here
// stay, and local payments the cloud has not seen yet still count towards
// the paid amount.
#include <optional>
#include <string>

#include "commands/selling/sales/sales.hpp"
#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "commands/sync/pull_sales_page/operations.hpp"
#include "commands/sync/pull_sales_page/pulled_sale_steps.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/member_read.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/money/money.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/integer.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_sales_page {
namespace {

constexpr std::string_view kPulledSaleLogTarget = "app_lib::commands::pull_sync::sales_page";

// A held outcome carries a text chosen by the caller; a failed one passes on the message of an
// Error. Both end apply_single_sale early.
SingleSaleOutcome pulled_sale_held(std::string text) { return {pull_sync::PulledSaleKind::Held, std::move(text), {}}; }
SingleSaleOutcome pulled_sale_failed(const Error& error) {
  return {pull_sync::PulledSaleKind::Failed, error.message, {}};
}

// Trimmed and upper-cased, with the cloud's synonyms folded; none when blank.
std::optional<std::string> normalize_pulled_sri_state(const std::optional<std::string>& state) {
  if (!state) return std::nullopt;
  std::string folded = text::ascii_upper(text::trim_unicode_space(*state));
  if (folded.empty()) return std::nullopt;
  // Synonyms must be folded before ranking: an unfolded PPR would rank 4 as an unknown state and
  // override a local ERROR, which ranks 3, while EN PROCESO ranks 2 and does not.
  if (folded == "RECIBIDO") return "RECIBIDA";
  if (folded == "PROCESANDOSE" || folded == "PPR") return "EN PROCESO";
  return folded;
}

// How far along a state is; only ever compared. An unknown state ranks as
// authorised.
int sri_state_rank(std::string_view state) {
  if (state == "CREADA") return 0;
  if (state == "PENDIENTE") return 1;
  if (state == "RECIBIDA" || state == "EN PROCESO") return 2;
  if (state == "ERROR" || state == "DEVUELTA" || state == "NO AUTORIZADO") return 3;
  // Voided states rank above the default 4, so a late authorised copy from the cloud cannot bring
  // a voided sale back.
  if (state == "ANULADA" || state == "ANULADO" || state == "ANULADA NC" || state == "PENDIENTE DE ANULAR") return 5;
  return 4;
}

// Only these two-digit texts count. An absent code or an unpadded \"1\" gives false, and the
// caller then falls back to the local type.
bool is_receipt_type_code(const std::optional<std::string>& code) {
  return code && (*code == "00" || *code == "01" || *code == "02" || *code == "03" || *code == "04");
}

// Blank text must become none before it reaches the UPDATE: COALESCE treats an empty string as a
// value, so a blank clave_acceso would be stored and then block the real one.
std::optional<std::string> nonblank_pulled_text(std::optional<std::string> text) {
  if (text::is_blank_text(text)) return std::nullopt;
  return text;
}

// The local copy's fiscal facts the pulled values are merged with.
struct LocalFiscalFacts {
  std::optional<std::string> sri_state;
  std::optional<std::string> doc_name;
  std::optional<std::string> receipt_type;
};
constexpr auto json_record(const LocalFiscalFacts*) { return json::record_of<LocalFiscalFacts>("LocalFiscalFacts"); }

Result<LocalFiscalFacts> read_local_fiscal_facts(db::Conn& c, std::int64_t remote_id, std::int64_t empresa_id) {
  auto st = c.prepare("SELECT sri_state, doc_name, receipt_type FROM sales WHERE remote_id = ?1 AND empresa_id = ?2");
  if (!st.ok()) return db::db_error("Lectura de venta", st.error());
  st->bind(1, remote_id);
  st->bind(2, empresa_id);
  const auto row = st->step();
  if (!row.ok()) return db::db_error("Lectura de venta", row.error());
  // A missing row gives empty facts instead of an error, so a new sale passes through the same
  // merge with nothing local to prefer.
  if (!*row) return LocalFiscalFacts{};
  auto facts = db::read_current_record<LocalFiscalFacts, db::ColumnKinds::Converted>(*st);
  if (!facts.ok()) return db::db_error("Lectura de venta", facts.error());
  return std::move(*facts);
}

// Both sides are normalised first, so the folded spelling is what gets stored. Equal ranks go to
// the cloud: local RECIBIDA with pulled EN PROCESO, both 2, becomes EN PROCESO. Local ANULADA (5)
// against a pulled authorised state (4) stays ANULADA. With neither side present the sale starts
// as CREADA.
std::string merged_sri_state(const std::optional<std::string>& pulled_text,
                             const std::optional<std::string>& local_text, std::int64_t remote_id) {
  const auto pulled = normalize_pulled_sri_state(pulled_text);
  const auto local = normalize_pulled_sri_state(local_text);
  if (!pulled && !local) return "CREADA";
  if (!pulled) return *local;
  if (!local) return *pulled;
  if (sri_state_rank(*pulled) < sri_state_rank(*local)) {
    log::info(kPulledSaleLogTarget,
              "apply_single_sale: pull rezagado — se conserva sri_state local '{}' sobre '{}' de la nube (venta "
              "remote_id={})",
              *local, *pulled, remote_id);
    return *local;
  }
  return *pulled;
}

// The paid amount a pulled sale is stored with: the cloud's own state with it
// while no local change waits for the cloud, else the state by the sales
// unit's rule.
struct PaidState {
  money::Money paid_amount;
  std::optional<std::string> cloud_state;
};

// The cloud's figure with what the shop has not had acknowledged laid over
// it, by the pull's one rule.
Result<PaidState> merged_paid_state(db::Conn& c, const json::Json& sale, std::int64_t empresa_id,
                                    std::string_view sale_local_id, std::int64_t remote_id) {
  // Amounts are compared in whole cents. An absent figure counts as 0, but one that does not fit
  // in cents fails the sale instead of being stored wrongly.
  const auto pulled_paid = money::to_cents(json::member_number(sale, "paid_amount").value_or(0));
  const auto total = money::to_cents(json::member_number(sale, "grand_total").value_or(0));
  if (!pulled_paid || !total) return Error{"Importe de venta fuera de rango."};
  // Maps each cloud payment id to the cents the cloud holds for it, with 0 for a deleted one. A
  // deleted id 12 and a payment 15 of 25.00 give {\"12\": 0, \"15\": 2500}. The payments loop runs
  // second, so its amount replaces the 0 of an id found in both lists.
  json::Json copies = json::Json::object();
  if (const json::Json* deleted = json::member_of(sale, "deleted_payment_ids"); deleted && deleted->is_array()) {
    for (const auto& id : *deleted) {
      if (const auto cloud_id = json::exact_int64(id)) copies[std::to_string(*cloud_id)] = 0;
    }
  }
  if (const json::Json* payments = json::member_of(sale, "payments"); payments && payments->is_array()) {
    for (const auto& payment : *payments) {
      const auto cloud_id = json::member_int64(payment, "remote_id");
      const auto cents = money::to_cents(json::member_number(payment, "montant").value_or(0));
      // A payment without a cloud id or with an amount out of range is left out of the map; it
      // does not stop the merge.
      if (cloud_id && cents) copies[std::to_string(*cloud_id)] = *cents;
    }
  }
  const auto rebased = TRY(pull_rebase::rebased_paid(
      c, empresa_id, sale_local_id, remote_id,
      {*pulled_paid, *total, json::member_text(sale, "payment_statut").value_or("unpaid"), json::write_value(copies)}));
  return PaidState{money::Money{rebased.paid_cents}, rebased.cloud_state};
}

// The header values both writes share.
struct PulledSaleHeader {
  std::int64_t user_id = 0, warehouse_id = 0, client_id = 1;
  std::string date;
  std::string receipt_type;
  sales::PulledSaleTotals totals;
  double pharmacy_savings = 0;
  PaidState paid;
  std::optional<std::string> notes, remote_ref, infofactura;
  std::string calculation_snapshot_json;
  std::optional<std::string> doc_name;
  std::string sri_state;
  std::optional<std::string> clave_acceso, numero_autorizacion, fecha_autorizacion;
};

PulledSaleHeader read_pulled_header(const json::Json& sale, std::string_view now) {
  PulledSaleHeader h;
  // A record without a client falls back to client 1, while a missing user or warehouse becomes 0
  // and a missing date becomes the time of this pull.
  h.client_id = json::member_int64(sale, "client_id").value_or(1);
  h.user_id = json::member_int64(sale, "user_id").value_or(0);
  h.warehouse_id = json::member_int64(sale, "warehouse_id").value_or(0);
  h.date = json::member_text(sale, "date").value_or(std::string(now));
  h.totals = sales::read_pulled_sale_totals(sale);
  h.pharmacy_savings = json::member_number(sale, "pharmacy_savings").value_or(0);
  h.notes = json::member_text(sale, "notes");
  h.remote_ref = json::member_text(sale, "remote_ref");
  h.infofactura = json::member_text(sale, "infofactura");
  h.calculation_snapshot_json = json::member_text(sale, "calculation_snapshot_json").value_or("{}");
  h.clave_acceso = nonblank_pulled_text(json::member_text(sale, "clave_acceso"));
  h.numero_autorizacion = nonblank_pulled_text(json::member_text(sale, "numero_autorizacion"));
  h.fecha_autorizacion = nonblank_pulled_text(json::member_text(sale, "fecha_autorizacion"));
  return h;
}

// The column list leaves out the paid amount and its state, which write_pulled_paid sets right
// afterwards. Arguments bind by position, so a new column needs its placeholder and its argument
// in the same place; ?25 serves both created_at and updated_at.
Result<void> insert_pulled_sale(db::Conn& c, const PulledSaleHeader& h, std::string_view local_id,
                                std::int64_t remote_id, std::int64_t empresa_id, std::string_view now) {
  // A sale new here has no local fiscal history: no attempts, documents,
  // sequence or return yet.
  TRY(db::execute(
      c, "Escritura de venta",
      "INSERT INTO sales (local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, date, receipt_type, "
      "sub_total, tax_net, grand_total, tax_rate, discount, shipping, notes, "
      "calculation_snapshot_json, remote_ref, doc_name, sri_state, pharmacy_savings, infofactura, clave_acceso, "
      "numero_autorizacion, fecha_autorizacion, sri_attempts, sync_status, created_at, updated_at) VALUES (?1, ?2, "
      "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, "
      "0, 'synced', ?25, ?25)",
      local_id, remote_id, empresa_id, h.user_id, h.warehouse_id, h.client_id, h.date, h.receipt_type,
      h.totals.sub_total, h.totals.tax_net, h.totals.grand_total, h.totals.tax_rate, h.totals.discount,
      h.totals.shipping, h.notes, h.calculation_snapshot_json, h.remote_ref, h.doc_name, h.sri_state,
      h.pharmacy_savings, h.infofactura, h.clave_acceso, h.numero_autorizacion, h.fecha_autorizacion, now));
  return {};
}

// The argument order inside COALESCE decides who wins. COALESCE(clave_acceso, ?19) keeps the
// stored value and takes the cloud's only when the column is NULL; COALESCE(?14, remote_ref) takes
// the cloud's and falls back to the stored one. Columns without COALESCE are overwritten, with
// NULL too, so anything to be kept must already be merged into the header.
Result<void> update_pulled_sale(db::Conn& c, const PulledSaleHeader& h, std::string_view local_id,
                                std::string_view now) {
  // A fiscal identifier stored here is never replaced: the emission on this
  // desktop knows it first. The fiscal answer's note and the ticket number
  // given here stay while the cloud's copy has none (it may not have heard
  // of them yet). Other absent texts clear the stored ones.
  TRY(db::execute(
      c, "Escritura de venta",
      "UPDATE sales SET user_id = ?1, warehouse_id = ?2, client_id = ?3, date = ?4, receipt_type = ?5, "
      "sub_total = ?6, tax_net = ?7, grand_total = ?8, tax_rate = ?9, discount = ?10, "
      "shipping = ?11, notes = ?12, calculation_snapshot_json = ?13, "
      "remote_ref = COALESCE(?14, remote_ref), doc_name = ?15, sri_state = ?16, pharmacy_savings = ?17, "
      "infofactura = COALESCE(?18, infofactura), "
      "clave_acceso = COALESCE(clave_acceso, ?19), numero_autorizacion = COALESCE(numero_autorizacion, ?20), "
      "fecha_autorizacion = COALESCE(fecha_autorizacion, ?21), sync_status = 'synced', updated_at = ?22 "
      "WHERE local_id = ?23",
      h.user_id, h.warehouse_id, h.client_id, h.date, h.receipt_type, h.totals.sub_total, h.totals.tax_net,
      h.totals.grand_total, h.totals.tax_rate, h.totals.discount, h.totals.shipping, h.notes,
      h.calculation_snapshot_json, h.remote_ref, h.doc_name, h.sri_state, h.pharmacy_savings, h.infofactura,
      h.clave_acceso, h.numero_autorizacion, h.fecha_autorizacion, now, local_id));
  return {};
}

// The paid amount and state, through the sales unit's one writer, once the
// header holds the pulled grand total.
Result<void> write_pulled_paid(db::Conn& c, const PaidState& paid, std::string_view local_id, std::string_view now) {
  constexpr std::string_view kContext = "Escritura de venta";
  if (paid.cloud_state) {
    TRY(sales::mirror_cloud_sale_paid(c, local_id, paid.paid_amount, *paid.cloud_state, now, kContext));
  } else {
    TRY(sales::set_sale_paid_amount(c, local_id, paid.paid_amount, now, kContext));
  }
  return {};
}

struct MatchedSale {
  std::string local_id;
  std::optional<std::string> date;
};

// The row carrying the cloud id comes before one that only has its fallback
// local id.
Result<std::optional<MatchedSale>> read_matched_sale(db::Conn& c, std::int64_t remote_id, std::string_view fallback_id,
                                                     std::int64_t empresa_id) {
  // IS yields 1 or 0 even where remote_id is NULL, so the descending order puts the row with the
  // cloud id first. If one row has remote_id 42 and another has local id remote-sale-42, LIMIT 1
  // returns the former.
  auto st = c.prepare(
      "SELECT local_id, date FROM sales WHERE (remote_id = ?1 OR local_id = ?2) AND empresa_id = ?3 "
      "ORDER BY remote_id IS ?1 DESC LIMIT 1");
  if (!st.ok()) return db::db_error("Lectura de venta", st.error());
  st->bind(1, remote_id);
  st->bind(2, fallback_id);
  st->bind(3, empresa_id);
  const auto row = st->step();
  if (!row.ok()) return db::db_error("Lectura de venta", row.error());
  if (!*row) return std::optional<MatchedSale>{};
  return std::optional<MatchedSale>{MatchedSale{st->text(0), st->opt_text(1)}};
}

}  // namespace

// The order of steps matters: local facts are read before the UPDATE overwrites them, the header
// is written before the paid amount that relies on its total, and lines and payments follow once
// the sale row exists. The first step that does not succeed ends the work. No transaction is
// opened here, so keeping or undoing the writes made before an early return is up to the caller.
SingleSaleOutcome apply_single_sale(db::Conn& c, const json::Json& sale, std::int64_t empresa_id,
                                    std::string_view time_text) {
  const auto remote_id = json::member_int64(sale, "remote_id");
  if (!remote_id || *remote_id < 1) return pulled_sale_held("ID de venta inválido");
  // Derived from the cloud id alone, so a second pull of sale 42 finds the row that the first one
  // stored as remote-sale-42.
  const std::string fallback_id = "remote-sale-" + std::to_string(*remote_id);
  const auto matched = read_matched_sale(c, *remote_id, fallback_id, empresa_id);
  if (!matched.ok()) return pulled_sale_failed(matched.error());
  const bool is_new = !matched.value().has_value();
  // A sale already here keeps its own local id, which the line and payment steps below use to find
  // its rows.
  const std::string local_id = is_new ? fallback_id : matched.value()->local_id;

  PulledSaleHeader header = read_pulled_header(sale, time_text);
  if (!is_new) header.date = sales::pulled_sale_date(header.date, matched.value()->date);
  const auto local = read_local_fiscal_facts(c, *remote_id, empresa_id);
  if (!local.ok()) return pulled_sale_failed(local.error());
  header.sri_state = merged_sri_state(json::member_text(sale, "sri_state"), local.value().sri_state, *remote_id);
  const auto pulled_receipt = json::member_text(sale, "receipt_type");
  // A local \"01\" stays whatever the cloud sends. Otherwise a known cloud code wins, then the
  // local type, then \"00\": a pulled \"1\" over a local \"02\" stores \"02\".
  if (local.value().receipt_type == std::optional<std::string>("01")) {
    header.receipt_type = "01";
  } else if (is_receipt_type_code(pulled_receipt)) {
    header.receipt_type = *pulled_receipt;
  } else {
    header.receipt_type = local.value().receipt_type.value_or("00");
  }
  header.doc_name = nonblank_pulled_text(json::member_text(sale, "doc_name"));
  // The local name is merged in here because the UPDATE sets doc_name without COALESCE and would
  // otherwise clear it.
  if (!header.doc_name) header.doc_name = local.value().doc_name;

  const json::Json* payments = json::member_of(sale, "payments");
  // The payment list is required, though it may be empty; details and deleted_payment_ids may be
  // absent. The check stands ahead of the steps that change rows, so a sale held here leaves its
  // local copy as it was.
  if (!payments || !payments->is_array()) return pulled_sale_held("Pagos inválidos.");
  const auto adopted = adopt_pulled_payment_origins(c, *payments, local_id, empresa_id, time_text);
  // Only Ready lets the sale go on. Any other outcome goes back to the caller unchanged, with its
  // own kind and text.
  if (adopted.kind != pull_sync::PulledSaleKind::Ready) return adopted;

  // Worked out before apply_pulled_payments and apply_cloud_payment_deletions change the local
  // payments, but written only after the header, by write_pulled_paid.
  auto paid = merged_paid_state(c, sale, empresa_id, local_id, *remote_id);
  if (!paid.ok()) return pulled_sale_failed(paid.error());
  header.paid = std::move(paid).value();
  if (auto cleaned = delete_orphan_local_payments(c, local_id); !cleaned.ok()) {
    return pulled_sale_failed(cleaned.error());
  }

  // A blank reference does not touch the numbering. The step comes before the sale is written, so
  // a reference it cannot take holds the sale with its header still unwritten.
  if (header.remote_ref && !text::trim_unicode_space(*header.remote_ref).empty()) {
    const auto advanced = sales::advance_next_sale_ref(c, *header.remote_ref, time_text);
    if (!advanced.ok()) return pulled_sale_held(advanced.error().message);
  }
  const auto written = is_new ? insert_pulled_sale(c, header, local_id, *remote_id, empresa_id, time_text)
                              : update_pulled_sale(c, header, local_id, time_text);
  if (!written.ok()) return pulled_sale_failed(written.error());
  // Has to follow the header write: a new sale has no row before it, and an existing one still has
  // its old grand total.
  if (const auto paid_written = write_pulled_paid(c, header.paid, local_id, time_text); !paid_written.ok()) {
    return pulled_sale_failed(paid_written.error());
  }

  // Taken before the lines are replaced, because replace_pulled_sale_lines receives the result and
  // the old lines are no longer there to read afterwards.
  auto previous = sale_line_cost::backfill_sale_line_costs(c, empresa_id, local_id);
  if (!previous.ok()) return pulled_sale_failed(db::db_error("Foto de costo local", previous.error()));
  // A long-lived null stands in for a missing list, so the call below can bind a reference without
  // copying the details.
  static const json::Json kNoDetails;
  const json::Json* details = json::member_of(sale, "details");
  const auto lines =
      replace_pulled_sale_lines(c, details ? *details : kNoDetails, local_id, empresa_id, time_text, previous.value());
  if (!lines.ok()) return pulled_sale_failed(lines.error());

  // Payments go in one by one, and the first failure ends the sale with the earlier ones already
  // applied.
  for (const auto& payment : *payments) {
    const auto applied = apply_pulled_payments(c, empresa_id, local_id, payment, time_text);
    if (!applied.ok()) return pulled_sale_failed(applied.error());
  }
  static const json::Json kNoDeletions;
  const json::Json* deleted = json::member_of(sale, "deleted_payment_ids");
  const auto removed =
      apply_cloud_payment_deletions(c, deleted ? *deleted : kNoDeletions, empresa_id, local_id, time_text);
  if (!removed.ok()) return pulled_sale_failed(removed.error());
  // A second pass, because the payments and deletions applied since the first one have changed
  // what is stored for this sale.
  if (auto cleaned = delete_orphan_local_payments(c, local_id); !cleaned.ok()) {
    return pulled_sale_failed(cleaned.error());
  }
  if (auto dropped = pull_rebase::drop_untied_own_payments(c, empresa_id, local_id); !dropped.ok()) {
    return pulled_sale_failed(dropped.error());
  }
  return {};
}

// None covers both an answer without secuencial and a text that does not parse as an integer; the
// caller cannot tell the two apart.
std::optional<std::int64_t> read_fiscal_secuencial(const json::Json& answer) {
  const auto text = json::member_text(answer, "secuencial");
  if (!text) return std::nullopt;
  return text::parse_int64(*text);
}

}  // namespace mq::pull_sales_page
