// The request of an invoice emission: the sale, its issuer and number, its
// lines and payments and its buyer as the cloud e-invoicing service reads
// them. In the cloud's numbering mode the cloud assigns the number and knows
// the issuer; otherwise this desktop numbers the sale and names its issuer.
#include <fmt/format.h>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/sign_request.hpp"
#include "commands/selling/clients/clients.hpp"
#include "commands/selling/clients/records.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/json/encode.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "db/queries/row_record.hpp"

namespace mq::invoice {

namespace {

// The limit is inclusive: `invoice_buyer` compares whole cents with a strict "greater than", so a
// sale of 50.00 passes and one of 50.01 is refused.
constexpr double kInvoiceFinalConsumerLimit = 50.0;

// A missing text is sent as an explicit JSON null, so the member stays in the body instead of
// disappearing from it.
json::Json sign_text_or_null(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

json::Json sign_int_or_null(std::optional<std::int64_t> value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

// The number a cloud-numbered sale already holds: its stored number under the
// series its document name gives.
struct CloudNumber {
  std::string establecimiento;
  std::string pto_emision;
  // None tells `invoice_sign_body` that the cloud still has to assign the number.
  std::optional<std::int64_t> secuencial;
};

// Splits the document name at its dashes and takes the series from the first two parts. The number
// itself comes from `sri_secuencial`, not from the third part. For "001-002-000000123" with a
// stored 123 the result is "001", "002" and 123. Without a stored number, or with a name of
// another shape, the result is empty.
CloudNumber cloud_number_of(const InvoiceSaleRow& sale) {
  if (!sale.sri_secuencial) return {};
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto dash = sale.doc_name.find('-', start);
    // The last part has no dash after it, so the count becomes npos and substr takes the rest of
    // the text.
    parts.push_back(sale.doc_name.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    // The exit comes after the push, so the text behind the last dash is counted too. An empty
    // name gives one empty part and fails the test for three.
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 3 || parts[0].empty() || parts[1].empty()) return {};
  return CloudNumber{parts[0], parts[1], sale.sri_secuencial};
}

struct InvoicePayment {
  std::string forma_pago;
  // Kept in cents so that sums and the residue are exact; `invoice_payments` converts back to an
  // amount only when it writes the JSON.
  std::int64_t cents = 0;
};

// The sale's payments in cents, each by the money rule. When they differ from
// the total by no more than a cent a payment (each payment's own rounding, or
// the cent a sale may be overpaid by), the largest one (the first among equals)
// takes the difference, so that the payments add up to `importe_total`; a sale
// paid in part keeps what was paid.
Result<json::Json> invoice_payments(db::Conn& c, const InvoiceSaleRow& sale, std::int64_t total_cents) {
  // The LEFT JOIN keeps a payment whose method has no local row. COALESCE then gives it the code
  // '01', as it does for a method stored without a code.
  auto st = c.prepare(
      "SELECT COALESCE(pm.billing_method_code, '01'), ps.montant FROM payment_sales ps "
      "LEFT JOIN payment_methods_local pm ON pm.remote_id = ps.payment_method_id "
      "WHERE ps.sale_local_id = ?1 AND ps.deleted_at IS NULL");
  if (!st.ok()) return std::move(st).error();
  st->bind(1, sale.local_id);
  std::vector<InvoicePayment> payments;
  std::int64_t paid = 0;
  while (TRY(st->step())) {
    // The stored type is tested before the value is read as a real, so a NULL or text amount is
    // passed over and adds nothing to `paid`.
    const auto type = st->column_type(1);
    if (type != db::ColType::Integer && type != db::ColType::Float) continue;  // an unreadable amount is skipped
    const auto cents = money::to_cents(st->real(1));
    // One refusal covers both cases: an amount that has no value in cents, and a running sum that
    // would overflow 64 bits. The builtin stores the sum in `paid` as it tests it.
    if (!cents || __builtin_add_overflow(paid, *cents, &paid)) return Error{"Importe de un pago fuera de rango."};
    payments.push_back({st->text(0), *cents});
  }
  // With no usable payment the whole total goes under the default code. Setting `paid` to the
  // total as well makes the residue zero, so the adjustment below leaves this entry alone.
  if (payments.empty()) {
    payments.push_back({TRY(bootstrap::get_default_invoice_payment_code(c)), total_cents});
    paid = total_cents;
  }
  const std::int64_t residue = total_cents - paid;
  // The tolerance is one cent for each payment. Three payments of 333 against a total of 1000
  // leave a residue of 1, within 3, so the first becomes 334. One payment of 500 against 1000
  // leaves 500, above 1, and stays as paid. A negative residue takes cents off the largest payment
  // in the same way.
  if (residue != 0 && (residue > 0 ? residue : -residue) <= static_cast<std::int64_t>(payments.size())) {
    auto largest = payments.begin();
    for (auto it = payments.begin(); it != payments.end(); ++it) {
      // The strict comparison keeps the earlier payment when two are equal, so the same rows in
      // the same order give the same result.
      if (it->cents > largest->cents) largest = it;
    }
    largest->cents += residue;
  }
  json::Json pagos = json::Json::array();
  for (const auto& p : payments) {
    json::Json pago = json::Json::object();
    pago["forma_pago"] = p.forma_pago;
    pago["total"] = money::from_cents(p.cents);
    pagos.push_back(std::move(pago));
  }
  return pagos;
}

}  // namespace

// Writes one total for each rate group. The map is ordered by rate, so the output runs from the
// lowest rate to the highest, and no groups give an empty array. Base and tax arrive already
// summed in cents and are only converted here.
json::Json collect_tax_totals(const std::map<std::int64_t, sri_lines::SriTaxGroup>& groups) {
  json::Json totals = json::Json::array();
  for (const auto& [rate, group] : groups) {
    json::Json total = json::Json::object();
    total["base_imponible"] = money::from_cents(group.base_cents);
    total["codigo"] = "2";
    // The key is a whole-number rate, while `sri_rate_code` takes a double, hence the cast.
    // `tarifa` below sends the same key unconverted.
    total["codigo_porcentaje"] = std::string(sri_lines::sri_rate_code(static_cast<double>(rate)));
    total["tarifa"] = rate;
    total["valor"] = money::from_cents(group.tax_cents);
    totals.push_back(std::move(total));
  }
  return totals;
}

// Adds the issuer's members to an existing body. `invoice_sign_body` calls it only outside cloud
// mode, because in cloud mode the cloud already knows the issuer. The regime goes out as the label
// from `sri_regimen_label`, not as the stored text.
void add_issuer_members(json::Json& body, const IssuerProfile& issuer) {
  body["dir_matriz"] = sign_text_or_null(issuer.dir_matriz);
  body["nombre_comercial"] = sign_text_or_null(issuer.comercial_name);
  body["obligado_contabilidad"] = sign_text_or_null(issuer.mandatory_accounting);
  body["regimen"] = sign_text_or_null(sri_regimen_label(issuer.tipo_sri));
}

// The pointer has no name and is never read; its type alone selects the overload for this record.
constexpr auto json_record(const InvoiceSaleRow*) { return json::record_of<InvoiceSaleRow>("InvoiceSaleRow"); }

constexpr auto json_record(const IssuerProfile*) { return json::record_of<IssuerProfile>("IssuerProfile"); }

// Looks the sale up by its id and the current company together, so a sale of another company is
// reported as not found. If the current company itself cannot be read, that error is passed on as
// it is.
Result<InvoiceSaleRow> read_invoice_sale_row(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The columns wrapped in COALESCE fill plain strings, which cannot hold a NULL. The nullable ids
  // and codes go to optional members and are read as stored.
  auto st = c.prepare(
      "SELECT local_id, date, receipt_type, grand_total, client_id, sri_state, sri_secuencial, client_local_id, "
      "rucadicional_id, COALESCE(doc_name, '') AS doc_name, warehouse_id, "
      "COALESCE(invoice_emission_mode, 'ruc_selector') AS invoice_emission_mode, "
      "establecimiento_id, ptoemision_id, establecimiento_code, pto_emision_code, dir_establecimiento, "
      "COALESCE(clave_acceso, '') AS clave_acceso FROM sales "
      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL");
  if (!st.ok()) return Error{"Venta no encontrada."};
  st->bind(1, local_id).bind(2, empresa_id);
  auto row = st->step();
  // A failed step and a step without a row are different results, but the caller gets the same
  // message for both.
  if (!row.ok() || !*row) return Error{"Venta no encontrada."};
  auto sale = db::read_current_record<InvoiceSaleRow, db::ColumnKinds::Converted>(*st);
  if (!sale.ok()) return Error{"Venta no encontrada."};
  return std::move(sale).value();
}

// Picks the additional issuer when the sale names one, else the company's main 'sridata' row. A
// failed read is an error, but an issuer that is not stored locally is not: the caller then gets a
// default profile.
Result<IssuerProfile> load_issuer_profile(db::Conn& c, std::optional<std::int64_t> rucadicional_id) {
  constexpr std::string_view kColumns =
      "SELECT COALESCE(invoice_environment, 1) AS ambiente, comercial_name, tipo_sri, dir_matriz, "
      "mandatory_accounting FROM issuers_local ";
  // The two statements differ in their parameters: only the first has ?1, which is why the bind
  // below is conditional too.
  auto st = rucadicional_id
                ? c.prepare(std::string(kColumns) + "WHERE remote_id = ?1 AND issuer_type = 'rucadicional' LIMIT 1")
                : c.prepare(std::string(kColumns) + "WHERE issuer_type = 'sridata' LIMIT 1");
  if (!st.ok()) return db::db_error("Error leyendo el emisor de la factura", st.error());
  if (rucadicional_id) st->bind(1, *rucadicional_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error("Error leyendo el emisor de la factura", row.error());
  if (!*row) return IssuerProfile{};
  auto profile = db::read_current_record<IssuerProfile, db::ColumnKinds::Converted>(*st);
  if (!profile.ok()) return db::db_error("Error leyendo el emisor de la factura", profile.error());
  return std::move(profile).value();
}

// Matching ignores case and surrounding space, and the result is what the service receives as
// `regimen`. A text that matches neither word is returned in its own case, only trimmed.
std::optional<std::string> sri_regimen_label(const std::optional<std::string>& tipo_sri) {
  if (!tipo_sri) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_space(*tipo_sri);
  if (trimmed.empty()) return std::nullopt;
  const std::string upper = text::unicode_upper(trimmed);
  // POPULAR must be tested before RIMPE, because a text can hold both words. "Negocio Popular
  // RIMPE" has to get the first label, and the other order would give it the general one.
  if (upper.find("POPULAR") != std::string::npos) return "CONTRIBUYENTE NEGOCIO POPULAR - RÉGIMEN RIMPE";
  if (upper.find("RIMPE") != std::string::npos) return "CONTRIBUYENTE RÉGIMEN RIMPE";
  return std::string(trimmed);
}

// Pads the number to nine digits: 45 under "001" and "002" gives "001-002-000000045". A longer
// number is written whole, not cut. `cloud_number_of` relies on this three-part shape when it
// reads a name back.
std::optional<std::string> format_doc_name(std::optional<std::int64_t> secuencial, std::string_view establecimiento,
                                           std::string_view pto_emision) {
  if (!secuencial) return std::nullopt;
  return fmt::format("{}-{}-{:09}", establecimiento, pto_emision, *secuencial);
}

Result<std::int64_t> prepare_invoice_numbering(const RequestCtx& ctx, db::Guard& g,
                                               std::optional<std::int64_t> sri_secuencial,
                                               std::optional<std::int64_t> rucadicional_id,
                                               std::string_view establecimiento, std::string_view pto_emision,
                                               std::string_view local_id, std::string_view attempt_at) {
  // A number the sale already holds is returned before the series is even resolved. A repeated
  // attempt therefore reuses it and does not consume a second one.
  if (sri_secuencial) return *sri_secuencial;
  // The reservation needs the issuer and series as one value, so they are resolved first; if that
  // fails, no number is taken.
  const auto series = TRY(fe_numbering::resolve_document_issuer(g.conn(), rucadicional_id,
                                                               std::string(establecimiento),
                                                               std::string(pto_emision)));
  return fe_numbering::reserve_fiscal_sequential(ctx, g, fe_numbering::FiscalDocument::Invoice, series, local_id,
                                                 attempt_at);
}

namespace {

// Where the invoice is numbered: the cloud's number in cloud mode, else the
// emission point and a number reserved here.
struct InvoiceSeries {
  std::string establecimiento;
  std::string pto_emision;
  std::string dir_establecimiento;
  // None only in cloud mode, while the sale has no number yet. The local branch either fills it or
  // fails.
  std::optional<std::int64_t> secuencial;
};

// The cloud branch only reads what the sale row already holds and writes nothing. It leaves
// `dir_establecimiento` empty. The local branch may reserve a number, and for that it needs the
// guard and not just a connection.
Result<InvoiceSeries> invoice_series(const RequestCtx& ctx, db::Guard& g, const InvoiceSaleRow& sale, bool cloud_mode,
                                     std::string_view attempt_at) {
  InvoiceSeries s;
  if (cloud_mode) {
    CloudNumber known = cloud_number_of(sale);
    s.establecimiento = std::move(known.establecimiento);
    s.pto_emision = std::move(known.pto_emision);
    s.secuencial = known.secuencial;
  } else {
    // The emission point must be known before the numbering call, because the number is reserved
    // within the series that this point names.
    const auto point = TRY(fiscal_routing::resolve_emission_point(
        g.conn(), sale.rucadicional_id, sale.establecimiento_code, sale.pto_emision_code, sale.dir_establecimiento));
    s.establecimiento = point.establecimiento;
    s.pto_emision = point.pto_emision;
    s.dir_establecimiento = point.dir_establecimiento;
    s.secuencial = TRY(prepare_invoice_numbering(ctx, g, sale.sri_secuencial, sale.rucadicional_id, s.establecimiento,
                                                 s.pto_emision, sale.local_id, attempt_at));
  }
  return s;
}

// The buyer, refused as the final consumer above that consumer's limit.
Result<json::Json> invoice_buyer(db::Conn& c, const InvoiceSaleRow& sale, std::int64_t total_cents) {
  // Both client ids are passed on, the remote one and the local one; a failed lookup ends the
  // request here.
  const clients::BuyerIdentity buyer =
      TRY(clients::load_client_identity(c, sale.client_id, sale.client_local_id, std::nullopt));
  json::Json comprador = json::encode(buyer);
  // The test reads the encoded buyer, the same JSON that is sent. Comparing cents avoids
  // floating-point error at the limit: 5000 passes and 5001 does not.
  if (clients::is_consumidor_final(comprador) && total_cents > money::to_cents(kInvoiceFinalConsumerLimit)) {
    return Error{fmt::format("El consumidor final solo permite ventas de hasta ${}. Para montos mayores "
                             "selecciona un cliente con cédula o RUC.",
                             money::format_money(kInvoiceFinalConsumerLimit))};
  }
  return comprador;
}

// What the signing request carries.
struct InvoiceBodyParts {
  // The reference members point at the caller's locals, so this struct must not outlive the call
  // it is built for. Buyer and payments are held by value because they are moved into the body.
  const InvoiceSaleRow& sale;
  const InvoiceDetails& details;
  const IssuerProfile& issuer;
  const InvoiceSeries& series;
  bool cloud_mode;
  json::Json comprador;
  json::Json pagos;
  const std::string& device_id;
  std::int64_t total_cents;
};

// Puts the JSON together from parts that are already checked. The only step here that can fail is
// formatting the emission date.
Result<json::Json> invoice_sign_body(db::Conn& c, InvoiceBodyParts p, std::string_view emission_date) {
  const InvoiceSaleRow& sale = p.sale;
  json::Json body = json::Json::object();
  // In cloud mode `ambiente` and the issuer's members are left out of the body altogether, not
  // sent as null.
  if (!p.cloud_mode) {
    body["ambiente"] = p.issuer.ambiente;
    add_issuer_members(body, p.issuer);
  }
  // True only when the cloud numbers the sale and the sale holds no number yet. In that same case
  // `secuencial` below is null, so the two members agree.
  body["assign_sequential"] = p.cloud_mode && !p.series.secuencial;
  body["comprador"] = std::move(p.comprador);
  body["detalles"] = json::Json(p.details.detalles);
  body["device_id"] = p.device_id;
  body["dir_establecimiento"] = p.series.dir_establecimiento;
  body["establecimiento"] = p.series.establecimiento;
  body["establecimiento_id"] = sign_int_or_null(sale.establecimiento_id);
  body["fecha_emision"] = TRY(datetime::format_sri_date(c, emission_date));
  body["invoice_emission_mode"] = sale.invoice_emission_mode;
  body["pagos"] = std::move(p.pagos);
  body["pto_emision"] = p.series.pto_emision;
  body["ptoemision_id"] = sign_int_or_null(sale.ptoemision_id);
  body["ruc_adicional_id"] = sign_int_or_null(sale.rucadicional_id);
  body["sale_local_id"] = sale.local_id;
  // Sent as text without the zero padding of the document name: 45 goes out as "45".
  body["secuencial"] = p.series.secuencial ? json::Json(std::to_string(*p.series.secuencial)) : json::Json(nullptr);
  body["total_con_impuestos"] = collect_tax_totals(p.details.tax_groups);
  json::Json totales = json::Json::object();
  // The same cents that `invoice_payments` reconciled against, so after its adjustment the
  // payments add up to this figure to the cent.
  totales["importe_total"] = money::from_cents(p.total_cents);
  totales["propina"] = 0;
  totales["total_descuento"] = money::from_cents(p.details.discount_cents);
  totales["total_sin_impuestos"] = money::from_cents(p.details.base_cents);
  body["totales"] = std::move(totales);
  body["warehouse_id"] = sign_int_or_null(sale.warehouse_id);
  return body;
}

}  // namespace

// Collects everything one attempt needs, in an order that matters: what can fail without using up
// a number, such as the issuer and the device id, is read before the series. The total, payments,
// buyer and token are checked afterwards, so a refusal there leaves a locally reserved number on
// the sale for the next attempt.
Result<InvoiceSignRequest> build_invoice_sign_request(const RequestCtx& ctx, db::Guard& g, const InvoiceSaleRow& sale,
                                                      const InvoiceDetails& details, std::string_view emission_date,
                                                      std::string_view attempt_at) {
  db::Conn& c = g.conn();
  // A missing setting reads as "", which counts as local numbering; only the exact text "cloud"
  // turns cloud mode on.
  const bool cloud_mode = TRY(fiscal_receipts::get_meta_value_fiscal(c, "sync_mode", "")) == "cloud";
  const IssuerProfile issuer = TRY(load_issuer_profile(c, sale.rucadicional_id));
  // Read before a number is taken: without it the request cannot leave.
  const std::string device_id = TRY(cloud::current_device_id(c));
  const InvoiceSeries series = TRY(invoice_series(ctx, g, sale, cloud_mode, attempt_at));

  // The total becomes cents once, and the payments, the buyer's limit and the totals all work from
  // that one value.
  const auto total_cents = money::to_cents(sale.grand_total);
  if (!total_cents) return Error{"El total de la venta no es un importe válido."};
  json::Json pagos = TRY(invoice_payments(c, sale, *total_cents));
  json::Json comprador = TRY(invoice_buyer(c, sale, *total_cents));

  InvoiceSignRequest request;
  // Empty while the cloud has still to assign the number, since there is nothing to format yet.
  request.doc_name = format_doc_name(series.secuencial, series.establecimiento, series.pto_emision);
  std::string base = TRY(cloud::resolve_cloud_base_url(c));
  // A failed read is passed on with its own error; a read that finds no token is told to the user
  // as a connection problem.
  const auto token = TRY(auth::read_cloud_access_token(c));
  if (!token) {
    return Error{
        "No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a internet e inténtalo "
        "de nuevo."};
  }
  request.token = *token;
  request.body = TRY(invoice_sign_body(c,
                                       InvoiceBodyParts{sale, details, issuer, series, cloud_mode,
                                                        std::move(comprador), std::move(pagos), device_id,
                                                        *total_cents},
                                       emission_date));

  while (!base.empty() && base.back() == '/') base.pop_back();
  // The loop above removes all trailing slashes, so the path is joined with exactly one however
  // the base was stored.
  request.url = base + "/invoice/sign";
  return request;
}

}  // namespace mq::invoice
