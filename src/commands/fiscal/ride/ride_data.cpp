// The RIDE's values from the local tables: sale, buyer, issuer, company,
// lines and payments, with the fallback of every missing value.
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/fiscal/ride/operations.hpp"
#include "core/db/conn.hpp"
#include "core/money/money.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "datetime/moment_text.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"
#include "db/weight_format.hpp"
#include "sri_lines/sri_details/sale_detail_rows.hpp"

namespace mq::ride {
namespace {

// Unicode spaces count as blank here, so a stored name made only of such spaces takes its fallback
// just as an empty one does.
bool ride_blank(std::string_view s) { return text::trim_unicode_space(s).empty(); }

// The members carry the column names of the SELECT in load_ride_data; rename a column there and
// here together. Optional members are those for which a missing value has a fallback or a skipped
// step further down.
struct RideSaleRow {
  std::string date;
  std::string receipt_type;
  std::optional<std::string> doc_name;
  std::optional<std::string> clave_acceso;
  std::optional<std::string> numero_autorizacion;
  std::optional<std::string> fecha_autorizacion;
  std::optional<std::string> sri_state;  // read with the sale, shown nowhere
  double sub_total = 0;
  double tax_net = 0;
  double discount = 0;
  double shipping = 0;
  double grand_total = 0;
  double paid_amount = 0;
  std::optional<std::string> notes;
  std::optional<std::int64_t> client_id;
  std::optional<std::string> client_local_id;
  std::optional<std::int64_t> rucadicional_id;
  std::optional<std::string> dir_establecimiento;
  std::optional<std::string> calculation_snapshot_json;
};

// The pointer only selects the overload for this row type: it has no name and is never
// dereferenced.
constexpr auto json_record(const RideSaleRow*) { return json::record_of<RideSaleRow>("RideSaleRow"); }

// Plain strings suffice because kRideBuyerColumns turns each NULL into an empty text. Emptiness is
// therefore the one sign of a missing value, and ride_blank is the test for it.
struct RideBuyer {
  std::string name, dni, address, phone, email;
};

constexpr auto json_record(const RideBuyer*) { return json::record_of<RideBuyer>("RideBuyer"); }

// A default-constructed RideIssuer, with empty names and unset optionals, also stands for "no
// issuer found" in apply_ride_issuer.
struct RideIssuer {
  std::string legal_name;
  std::string ruc;
  std::optional<std::string> commercial_name;
  std::optional<std::string> head_office;
  std::optional<std::string> accounting;
  std::optional<std::string> tipo_sri;
};

constexpr auto json_record(const RideIssuer*) { return json::record_of<RideIssuer>("RideIssuer"); }

// Fills the gaps the issuer leaves, field by field. The logo has no counterpart in RideIssuer and
// comes from here alone.
struct RideCompany {
  std::string legal_name;
  std::string ruc;
  std::optional<std::string> commercial_name;
  std::optional<std::string> address;
  std::optional<std::string> phone;  // read with the company, shown nowhere
  std::optional<std::string> email;
  std::optional<std::string> logo_url;
};

constexpr auto json_record(const RideCompany*) { return json::record_of<RideCompany>("RideCompany"); }

// Wraps the record reader as a callable that can be handed to ride_optional_row, which deduces the
// type of its answer from the value_type of this Result.
template <class R>
Result<R> read_ride_record(const db::Stmt& s) {
  return db::read_current_record<R>(s);
}

// One row of a lenient read: a missing row or one whose columns do not fit
// gives nothing; only an engine failure is an error, so a RIDE is never
// drawn from a database that could not be read.
template <class Read>
auto ride_optional_row(db::Conn& c, std::string_view context, std::string_view sql,
                       const std::vector<db::SqlValue>& values, Read&& read)
    -> Result<std::optional<typename std::invoke_result_t<Read&, const db::Stmt&>::value_type>> {
  using T = typename std::invoke_result_t<Read&, const db::Stmt&>::value_type;
  // Prepare and step are the two places where an engine failure shows up, and both answer an error
  // carrying the caller's context text.
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return db::db_error(context, stmt.error());
  int index = 0;
  // Bind positions start at 1, hence the increment before use: the first value fills ?1, the
  // second ?2. A value repeated in the SQL is still passed once.
  for (const auto& v : values) std::visit([&](const auto& x) { stmt->bind(++index, x); }, v);
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(context, row.error());
  if (!*row) return std::optional<T>{};
  auto value = read(static_cast<const db::Stmt&>(*stmt));
  // The conversion error is dropped on purpose: the caller sees the same empty optional as for a
  // missing row and goes on to its fallback values.
  if (!value.ok()) return std::optional<T>{};
  return std::optional<T>{std::move(value).value()};
}

// The trailing space lets a WHERE clause be appended directly. The aliases matter as much as the
// columns: adresse has to arrive as address to match the RideBuyer member.
constexpr std::string_view kRideBuyerColumns =
    "SELECT COALESCE(name, '') AS name, COALESCE(dni, '') AS dni, COALESCE(adresse, '') AS address, "
    "COALESCE(phone, '') AS phone, COALESCE(email, '') AS email FROM clients_local ";

// COALESCE passes over NULL only, so a legal_name stored as an empty text stays empty here and is
// replaced later, by the company's name, in apply_ride_issuer.
constexpr std::string_view kRideIssuerColumns =
    "SELECT COALESCE(legal_name, comercial_name, '') AS legal_name, COALESCE(ruc, '') AS ruc, "
    "comercial_name AS commercial_name, dir_matriz AS head_office, mandatory_accounting AS accounting, tipo_sri "
    "FROM issuers_local ";

// Looks the buyer up by local id first and by remote id second, then fills what is still blank. A
// sale with neither id runs no query and prints CONSUMIDOR FINAL with 9999999999999.
Result<RideBuyer> load_ride_buyer(db::Conn& c, const RideSaleRow& sale) {
  RideBuyer buyer;
  if (sale.client_local_id && !ride_blank(*sale.client_local_id)) {
    auto found = TRY(ride_optional_row(c, "Error leyendo comprador", std::string(kRideBuyerColumns) +
                                       "WHERE local_id = ?1 LIMIT 1", {*sale.client_local_id}, read_ride_record<RideBuyer>));
    if (found) buyer = std::move(*found);
  }
  // The test is on the name, not on whether a row was found: a local client with a blank name also
  // leads to the second lookup. A hit there replaces the whole record, address and phone included.
  // An id of zero or below is not looked up.
  if (ride_blank(buyer.name) && sale.client_id && *sale.client_id > 0) {
    auto found = TRY(ride_optional_row(c, "Error leyendo comprador", std::string(kRideBuyerColumns) +
                                       "WHERE remote_id = ?1 LIMIT 1", {*sale.client_id}, read_ride_record<RideBuyer>));
    if (found) buyer = std::move(*found);
  }
  // Name and identification are filled separately, so a client named "Ana" without a dni keeps
  // that name and prints 9999999999999 beside it.
  if (ride_blank(buyer.name)) buyer.name = "CONSUMIDOR FINAL";
  if (ride_blank(buyer.dni)) buyer.dni = "9999999999999";
  return buyer;
}

// An inactive or absent additional RUC does not fall back to the default
// issuer: only the company's values fill the gaps.
Result<std::optional<RideIssuer>> load_ride_issuer(db::Conn& c, const RideSaleRow& sale) {
  // NULL and zero both mean that the sale has no additional RUC. A negative id is looked up like a
  // positive one.
  if (sale.rucadicional_id && *sale.rucadicional_id != 0) {
    return ride_optional_row(c, "Error leyendo emisor", std::string(kRideIssuerColumns) +
                             "WHERE (remote_id = ?1 OR (remote_id < 0 AND remote_id = ?1)) AND is_active = 1 LIMIT 1",
                             {*sale.rucadicional_id}, read_ride_record<RideIssuer>);
  }
  // The comparison in ORDER BY yields 1 or 0, so with both kinds active the 'sridata' row sorts
  // ahead of one that is merely the default, and LIMIT 1 keeps it.
  return ride_optional_row(c, "Error leyendo emisor", std::string(kRideIssuerColumns) +
                           "WHERE (issuer_type = 'sridata' OR is_default = 1) AND is_active = 1 "
                           "ORDER BY (issuer_type = 'sridata') DESC LIMIT 1",
                           {}, read_ride_record<RideIssuer>);
}

// Turns a blank text into an absent one so that callers can chain value_or. A text that is present
// comes back as stored, without trimming.
std::optional<std::string> ride_present(const std::optional<std::string>& v) {
  if (v && !ride_blank(*v)) return v;
  return std::nullopt;
}

// Each field falls back on its own, so one header may mix issuer and company values. The order of
// the steps counts: the commercial name may reuse the issuer name, and the branch address may
// reuse the head office, so those two have to be settled first.
void apply_ride_issuer(RideData& d, const std::optional<RideIssuer>& issuer, const std::optional<RideCompany>& company,
                       const RideSaleRow& sale) {
  // With no issuer, the reference below binds to this empty record. Its unset members fail every
  // presence test, which sends each field to its fallback without a separate branch.
  const RideIssuer none;
  const RideIssuer& i = issuer ? *issuer : none;
  d.issuer_name = i.legal_name;
  if (ride_blank(d.issuer_name) && company) d.issuer_name = company->legal_name;
  if (ride_blank(d.issuer_name)) d.issuer_name = "Empresa";
  if (auto v = ride_present(i.commercial_name)) {
    d.issuer_commercial_name = *v;
  } else if (auto w = company ? ride_present(company->commercial_name) : std::nullopt) {
    d.issuer_commercial_name = *w;
  } else {
    // The name is never blank at this point, since "Empresa" has already closed its chain of
    // fallbacks.
    d.issuer_commercial_name = d.issuer_name;
  }
  d.issuer_ruc = i.ruc;
  // There is no placeholder for the RUC: when the company has none either, the issuer's value
  // stays as it is, even if empty.
  if (ride_blank(d.issuer_ruc) && company && !ride_blank(company->ruc)) d.issuer_ruc = company->ruc;
  if (auto v = ride_present(i.head_office)) {
    d.head_office_address = *v;
  } else if (auto w = company ? ride_present(company->address) : std::nullopt) {
    d.head_office_address = *w;
  }
  // May still end up empty, when the sale, the issuer and the company all lack an address.
  d.branch_address = ride_present(sale.dir_establecimiento).value_or(d.head_office_address);
  d.accounting_obligation = ride_present(i.accounting).value_or("NO");
  if (auto regime = ride_present(i.tipo_sri)) {
    // The general regime is not announced on the document. "REGIMEN GENERAL" in any mix of ASCII
    // case leaves taxpayer_regime unset, and ride_header then omits the line; another text is
    // printed as stored.
    const bool general = regime->size() == 15 && text::ascii_lower(*regime) == "regimen general";
    if (!general) d.taxpayer_regime = regime;
  }
  if (company) d.logo_url = ride_present(company->logo_url);
}

// The 24th character of the SRI key holds the environment: 1 tests, 2 production.
std::string ride_environment(std::string_view key) {
  // Counts characters, not bytes. In a key of plain digits the 24th character is the byte at index
  // 23.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < key.size();) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the length grows over them and a
    // multi-byte character counts once.
    std::size_t len = 1;
    while (i + len < key.size() && (static_cast<unsigned char>(key[i + len]) & 0xC0) == 0x80) ++len;
    if (++chars == 24) return key.substr(i, len) == "1" ? "PRUEBAS" : "PRODUCCIÓN";
    i += len;
  }
  // Reached when the key has fewer than 24 characters, which includes the empty key of a sale
  // without a clave_acceso.
  return "PRODUCCIÓN";
}

// Tries three readings in turn: a moment with an offset, a bare day, and whatever the general
// formatter makes of the text. The first two give day/month/year directly; the last has its time
// cut off.
std::string ride_emission_date(const date::time_zone* zone, const std::string& stored) {
  const auto trimmed = text::trim_unicode_space(stored);
  if (auto moment = datetime::read_rfc3339(trimmed)) {
    // The move to the company's zone has to come before the cut to whole days. In a zone five
    // hours behind UTC, 2024-03-01T02:00:00Z is still the evening before and prints 29/02/2024.
    const auto local = date::make_zoned(zone, moment->instant()).get_local_time();
    return date::format("%d/%m/%Y", date::floor<date::days>(local));
  }
  // A bare day has no time to shift, so 2024-03-01 prints 01/03/2024 in every zone. The length
  // test leaves texts longer or shorter than YYYY-MM-DD to the formatter below.
  if (auto day = datetime::read_plain_date(trimmed, datetime::DatePattern::YearMonthDay); day && trimmed.size() == 10) {
    return date::format("%d/%m/%Y", *day);
  }
  const std::string shown = datetime::format_local_datetime(zone, stored);
  // Keeps what stands before the first space, the date part of a date and time; a text without a
  // space is returned whole.
  const auto first = shown.find(' ');
  return first == std::string::npos ? shown : shown.substr(0, first);
}

// The stored figures, for a sale the invoice's groups cannot be drawn from:
// the accounting buckets, else the whole subtotal at 15 % when the sale
// carries IVA and at 0 % when not; the sale's whole IVA on the 15 % row.
std::vector<RideRateTotal> ride_stored_rates(const RideSaleRow& sale) {
  // For example, buckets of 100 at 15 % and 20 at 0 % with a tax_net of 15 give two rows: 15 %
  // with 100 and IVA 15, and 0 % with 20. The 5 % row is left out because its subtotal is zero.
  double subtotal_15 = 0;
  double subtotal_5 = 0;
  double subtotal_0 = 0;
  bool from_buckets = false;
  if (sale.calculation_snapshot_json) {
    // With exceptions turned off, a malformed snapshot parses to a discarded value. That is not an
    // object, so the sale is treated as having no buckets instead of failing the RIDE.
    const auto snapshot = nlohmann::json::parse(*sale.calculation_snapshot_json, nullptr, false);
    if (snapshot.is_object() && snapshot.contains("accountingBuckets")) {
      const auto& buckets = snapshot["accountingBuckets"];
      auto bucket = [&](const char* key) {
        if (!buckets.is_object()) return 0.0;
        const auto it = buckets.find(key);
        // A missing key or a value that is not a number counts as zero; calling get on the wrong
        // type would throw.
        return it != buckets.end() && it->is_number() ? it->get<double>() : 0.0;
      };
      subtotal_15 = bucket("subtotal15");
      subtotal_5 = bucket("subtotal5");
      subtotal_0 = bucket("subtotal0");
      // Set by the presence of accountingBuckets, whatever it holds. Buckets that are all zero are
      // taken at their word and the sale's subtotal is not used in their place.
      from_buckets = true;
    }
  }
  // Without buckets the whole subtotal goes to one rate: a sub_total of 40 with a tax_net of 6
  // lands on the 15 % row, and the same 40 with no tax lands on the 0 % row.
  if (!from_buckets && sale.tax_net > 0) {
    subtotal_15 = sale.sub_total;
  } else if (!from_buckets) {
    subtotal_0 = sale.sub_total;
  }
  std::vector<RideRateTotal> rates{{.rate = 15, .subtotal = subtotal_15, .vat = sale.tax_net}};
  // An unset vat makes ride_bottom print the subtotal row without an IVA row, which differs from a
  // vat of zero.
  if (subtotal_5 > 0) rates.push_back({.rate = 5, .subtotal = subtotal_5, .vat = std::nullopt});
  rates.push_back({.rate = 0, .subtotal = subtotal_0, .vat = std::nullopt});
  return rates;
}

// A row pair per rate the invoice's groups carry, highest first; the 15 %
// pair and the 0 % subtotal always, as the document has always shown them.
std::vector<RideRateTotal> ride_group_rates(const sri_lines::SriDetails& details) {
  std::vector<RideRateTotal> rates;
  const bool has_15 = details.tax_groups.contains(15);
  // The groups are keyed by rate in ascending order, so the reverse walk gives the highest first.
  // Groups at 5 and 0 come out as 15 (both figures zero), 5 and 0.
  for (auto it = details.tax_groups.rbegin(); it != details.tax_groups.rend(); ++it) {
    // The 0 % group is skipped here because it is added after the loop, whether or not the sale
    // has one.
    if (it->first <= 0) continue;
    // Puts the empty 15 % pair just ahead of the first lower rate. The test on the last row keeps
    // it from going in twice: with groups 12 and 8 it is added before 12, and at 8 the last row is
    // 12, so nothing is added.
    if (!has_15 && it->first < 15 && (rates.empty() || rates.back().rate > 15)) {
      rates.push_back({.rate = 15, .subtotal = 0, .vat = 0.0});
    }
    rates.push_back({.rate = it->first,
                     .subtotal = money::from_cents(it->second.base_cents),
                     .vat = money::from_cents(it->second.tax_cents)});
  }
  // Covers the case where the loop met no rate under 15: only higher rates, only the 0 % group, or
  // no groups. If a lower rate was met, the last row is below 15 and the pair is already in place.
  if (!has_15 && (rates.empty() || rates.back().rate > 15)) rates.push_back({.rate = 15, .subtotal = 0, .vat = 0.0});
  const auto zero = details.tax_groups.find(0);
  // The vat stays unset so that no "IVA 0%" row is printed.
  rates.push_back({.rate = 0,
                   .subtotal = zero == details.tax_groups.end() ? 0.0 : money::from_cents(zero->second.base_cents),
                   .vat = std::nullopt});
  return rates;
}

// The rows per rate are those of the invoice sent for the sale: its tax
// groups, settled from the same lines against the same total. Lines the
// invoice would refuse (a rate without an SRI code, an unreadable figure, an
// apportionment that does not fit) had no invoice to follow: the stored
// figures stay. An engine failure fails the RIDE, as every other read does.
Result<RideTotals> ride_totals(db::Conn& c, std::string_view sale_local_id, const RideSaleRow& sale) {
  // These three amounts come from the sale row on both paths; only the rows per rate depend on
  // whether the lines can be settled.
  RideTotals t;
  t.subtotal_without_taxes = sale.sub_total;
  t.total_discount = sale.discount;
  t.grand_total = sale.grand_total;
  auto rows = sri_lines::read_sale_detail_rows(c, sale_local_id);
  // An error of kind Other lets the stored figures stand in. Every other kind fails the RIDE and
  // is passed on with its kind unchanged.
  if (!rows.ok() && rows.error().kind != ErrorKind::Other) {
    return Error{"Error leyendo detalles: " + rows.error().message, rows.error().kind};
  }
  if (rows.ok() && !rows->empty()) {
    // A refused settlement drops its error and falls through to the stored figures, the same path
    // as a sale without lines.
    if (auto details = sri_lines::settle_sale_details(*rows, sale.grand_total); details.ok()) {
      t.rates = ride_group_rates(*details);
      return t;
    }
  }
  t.rates = ride_stored_rates(sale);
  return t;
}

// tax_net and tax_percent are read with the line and shown nowhere; a line
// without the weight format has no base of its own.
struct RideLineRow {
  std::string code;
  std::string description;
  double quantity = 0;
  double unit_price = 0;
  double discount = 0;
  double tax_net = 0;
  double total = 0;
  double tax_percent = 0;
  double line_base = 0;
};
constexpr auto json_record(const RideLineRow*) { return json::record_of<RideLineRow>("RideLineRow"); }

// The weight flag only changes how line_base is computed: the stored original base, else quantity
// times price, so 2.5 at 4.00 gives 10. Without the format it is a constant 0, which
// ride_discount_percent answers with 0.
Result<std::vector<RideLine>> load_ride_lines(db::Conn& c, std::string_view sale_local_id, bool weight) {
  // Only one of two fixed SQL expressions is formatted into the text; the sale's id is bound as a
  // parameter. A custom code or name set on the line wins over the product's.
  const std::string sql = fmt::format(
      "SELECT COALESCE(custom_code, product_code, '') AS code, COALESCE(custom_name, product_name, 'Producto') AS "
      "description, quantity, unit_price, discount_net AS discount, tax_net, total_price AS total, "
      "COALESCE(tax_percent, 15.0) AS tax_percent, {} AS line_base FROM sale_details "
      "WHERE sale_local_id = ?1 ORDER BY created_at ASC",
      weight ? "COALESCE(snapshot_base_original, quantity * unit_price)" : "0");
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return Error{"Error preparando detalles: " + stmt.error().message};
  stmt->bind(1, sale_local_id);
  auto rows = db::read_remaining_fitting_records<RideLineRow>(*stmt);
  // A list cut short by a failing step would print a RIDE with lines missing.
  if (!rows.ok()) return Error{"Error leyendo detalles: " + rows.error().message};
  std::vector<RideLine> lines;
  lines.reserve(rows->size());
  for (auto& r : *rows) {
    // The braces fill RideLine by position, so the order here has to follow the order of its
    // members: two swapped figures would still compile.
    lines.push_back({std::move(r.code), std::move(r.description), r.quantity, r.unit_price, r.discount, r.total,
                     r.line_base});
  }
  return lines;
}

// Never answers an empty list on success. A sale of 23.00 without live payments shows one line of
// 23.00 under the company's default payment method. The LEFT JOIN keeps a payment whose method is
// unknown locally and gives it the default wording.
Result<std::vector<RidePayment>> load_ride_payments(db::Conn& c, std::string_view sale_local_id, double grand_total) {
  std::vector<db::SqlValue> values{std::string(sale_local_id)};
  auto rows = db::read_list(c,
                            "SELECT COALESCE(m.name, 'Sin utilización del sistema financiero'), p.montant "
                            "FROM payment_sales p LEFT JOIN payment_methods_local m ON m.remote_id = p.payment_method_id "
                            "WHERE p.sale_local_id = ?1 AND p.deleted_at IS NULL",
                            values, [](const db::Stmt& s) -> Result<RidePayment> {
                              RidePayment p;
                              // Columns are read by position here, not by name: 0 is the method's
                              // name and 1 the amount, in the order of the SELECT above.
                              p.name = TRY(db::read_text(s, 0));
                              p.amount = TRY(db::read_real(s, 1));
                              return p;
                            });
  if (!rows.ok()) return db::db_error("Error leyendo pagos", rows.error());
  if (!rows->empty()) return rows;
  const auto code = TRY(bootstrap::get_default_invoice_payment_code(c));
  return std::vector<RidePayment>{{std::string(bootstrap::sri_payment_method_names(code)), grand_total}};
}

}  // namespace

// Collects everything the layout needs, so rendering itself touches no database. Missing buyer,
// issuer or company values are filled in; a missing sale or a failing read ends the load with an
// error instead of a half-filled document.
Result<RideData> load_ride_data(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  auto sale_stmt = db::query_row(c,
                                 "SELECT date, receipt_type, doc_name, clave_acceso, numero_autorizacion, fecha_autorizacion, "
                                 "sri_state, sub_total, tax_net, discount, shipping, grand_total, paid_amount, notes, "
                                 "client_id, client_local_id, rucadicional_id, dir_establecimiento, "
                                 "calculation_snapshot_json FROM sales WHERE local_id = ?1 AND deleted_at IS NULL",
                                 sale_local_id);
  // Only a missing sale is "not found"; a read that fails says so.
  if (!sale_stmt.ok() && sale_stmt.error().kind == ErrorKind::NotFound) {
    return Error{"Venta no encontrada", ErrorKind::NotFound};
  }
  if (!sale_stmt.ok()) return db::db_error("Error leyendo la venta del RIDE", sale_stmt.error());
  // The sale is read strictly, unlike buyer, issuer and company: columns that do not fit are an
  // error here, because the sale has no substitute values.
  auto sale_row = db::read_current_record<RideSaleRow>(*sale_stmt);
  if (!sale_row.ok()) return db::db_error("Error leyendo la venta del RIDE", sale_row.error());
  const RideSaleRow sale = std::move(sale_row).value();

  RideData d;
  const auto buyer = TRY(load_ride_buyer(c, sale));
  d.buyer_name = buyer.name;
  d.buyer_id = buyer.dni;
  d.buyer_address = buyer.address;
  d.buyer_phone = buyer.phone;
  d.buyer_email = buyer.email;

  const auto issuer = TRY(load_ride_issuer(c, sale));
  const auto company = TRY(ride_optional_row(c, "Error leyendo empresa",
                                             "SELECT COALESCE(legal_name, commercial_name, '') AS legal_name, "
                                             "COALESCE(ruc, '') AS ruc, commercial_name, address, phone, email, "
                                             "logo_url FROM companies LIMIT 1",
                                             {}, read_ride_record<RideCompany>));
  apply_ride_issuer(d, issuer, company, sale);

  // Has to be set before the environment label and the authorisation number, which are both
  // derived from it.
  d.access_key = sale.clave_acceso.value_or("");
  d.environment_label = ride_environment(d.access_key);
  // Only type "04" is a credit note; every other receipt type prints as an invoice.
  d.doc_type_label = sale.receipt_type == "04" ? "NOTA DE CRÉDITO" : "FACTURA";
  d.doc_number = sale.doc_name.value_or("001-001-000000001");
  // A sale with no authorisation number stored shows its access key in that place.
  d.authorization_number = sale.numero_autorizacion.value_or(d.access_key);

  const auto* zone = TRY(datetime::read_company_timezone(c));
  // Until an authorisation date is stored, the sale's own date is shown here.
  d.authorization_datetime = datetime::format_local_datetime_seconds(zone, sale.fecha_autorizacion.value_or(sale.date));
  d.emission_date = ride_emission_date(zone, sale.date);
  d.notes = sale.notes.value_or("");

  // Has to be known before the lines are loaded, since it decides their base. It also travels in
  // RideData so that ride_items picks the matching table.
  d.weight_format = db::is_weight_format_enabled(ctx, c);
  d.lines = TRY(load_ride_lines(c, sale_local_id, d.weight_format));
  d.payments = TRY(load_ride_payments(c, sale_local_id, sale.grand_total));
  d.totals = TRY(ride_totals(c, sale_local_id, sale));
  return d;
}

// Loads first and renders second; a load error is handed back and no HTML is produced.
Result<std::string> build_ride_html(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  const auto data = TRY(load_ride_data(ctx, c, sale_local_id));
  return render_ride_html(data);
}

}  // namespace mq::ride
