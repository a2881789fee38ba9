/*
 * Gathers what a sale ticket shows into one SaleTicketData, on the connection of the guard the
 * caller passes. load_sale_ticket_data reads the sale header first, then the number, company,
 * client, seller, lines, taxes, payments, settings, logo, savings, date and notes. A missing
 * header or unreadable lines end the load with an error, while a missing company, client or
 * payment leaves a default. The settings must be read before the logo, which depends on one of
 * them. The line grouping works on links alone, without the database. Between calls only the last
 * logo URI and a conversion counter are kept.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "cloud/data_url.hpp"
#include "commands/sales/sales.hpp"
#include "commands/ticket/ticket.hpp"
#include "commands/ticket/ticket_format.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "core/text/base64.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "escpos/logo.hpp"
#include "image/image.hpp"

namespace mq::ticket {
namespace {

// Holds one entry, the URI of the logo converted last, found again by the hash of its bytes. The
// mutex guards the other fields, and filled tells a real entry from the initial hash of 0.
struct LogoUriCache {
  std::mutex mutex;
  bool filled = false;
  std::uint64_t hash = 0;
  std::string uri;
};

LogoUriCache& logo_uri_cache() {
  static LogoUriCache cache;
  return cache;
}

// Counts finished conversions, not cache hits, so a test can tell that a second ticket reused the
// URI. Relaxed order is enough because no other data is published through it.
std::atomic<std::uint64_t> g_logo_uri_conversions{0};

// The type is pasted into the head of a data URI, so characters that would end or split it, such
// as a comma, semicolon or quote, are refused: "image/svg+xml" passes, "image/png;x" does not. The
// prefix test is case-sensitive.
bool usable_image_type(std::string_view type) {
  if (type.size() < 6 || type.substr(0, 6) != "image/") return false;
  return std::all_of(type.begin(), type.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
           ch == '+' || ch == '-' || ch == '/';
  });
}

// The data URI of a logo for the HTML ticket, at most 240 pixels wide;
// nullopt when the bytes do not decode (or exceed the image limits).
std::optional<std::string> logo_data_uri(const std::vector<std::uint8_t>& bytes, const std::string& declared_type) {
  const std::uint64_t hash = escpos::logo_bytes_hash(bytes);
  auto& cache = logo_uri_cache();
  {
    // The lock covers the lookup only. Decoding runs without it, so two threads may convert the
    // same logo at once, and the later one simply stores its entry over the other.
    std::lock_guard lock(cache.mutex);
    if (cache.filled && cache.hash == hash) return cache.uri;
  }
  auto decoded = image::decode_image(bytes);
  if (!decoded.ok() || !decoded.value() || decoded.value()->width <= 0 || decoded.value()->height <= 0) {
    return std::nullopt;
  }
  const image::Rgba& img = *decoded.value();
  std::string uri;
  if (img.width > 240) {
    // Keeps the proportions: 1200 x 300 becomes 240 x 60. The product is taken in 64 bits so that
    // a tall image cannot overflow an int, and a very flat one, such as 5000 x 10, gets a height
    // of 1 instead of 0.
    const int h = std::max(1, static_cast<int>(static_cast<std::int64_t>(img.height) * 240 / img.width));
    auto png = image::encode_png(image::resize_lanczos3(img, 240, h));
    if (!png.ok()) return std::nullopt;
    uri = "data:image/png;base64," + text::base64_encode(png.value());
  } else {
    // A logo that is narrow enough keeps its original bytes without being encoded again, so its
    // own type has to be named; image/png stands in when the declared one is not usable.
    const std::string type = usable_image_type(declared_type) ? declared_type : "image/png";
    uri = "data:" + type + ";base64," + text::base64_encode(bytes);
  }
  g_logo_uri_conversions.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(cache.mutex);
  cache.filled = true;
  cache.hash = hash;
  cache.uri = uri;
  return uri;
}

// The sale's own columns after their types were checked. An optional member keeps a NULL apart
// from an empty text, while access_key and sri_state turn NULL into an empty string.
struct SaleHeader {
  std::string date;
  std::string receipt_type;
  std::optional<std::string> doc_name;
  std::optional<std::string> remote_ref;
  double discount = 0;
  double grand_total = 0;
  double paid_amount = 0;
  double retention_amount = 0;
  std::optional<std::string> notes;
  double pharmacy_savings = 0;
  std::string access_key;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::int64_t user_id = 0;
  std::optional<std::int64_t> rucadicional_id;
  std::string sri_state;
};

bool is_text_or_null(const db::Stmt& st, int col) {
  const auto t = st.column_type(col);
  return t == db::ColType::Text || t == db::ColType::Null;
}
// Either numeric type is accepted, because a whole amount can be stored as an integer in a column
// that otherwise holds fractions.
bool is_number(const db::Stmt& st, int col) {
  const auto t = st.column_type(col);
  return t == db::ColType::Integer || t == db::ColType::Float;
}

// A failed query, an unknown or soft-deleted sale and a column of an unexpected type all give
// nullopt, so the caller cannot tell them apart. The column numbers follow the SELECT list:
// inserting a column in the middle shifts both the type checks and the reads below.
std::optional<SaleHeader> read_sale_header(db::Conn& c, std::string_view id) {
  auto st = c.prepare(
      "SELECT s.date, s.receipt_type, s.doc_name, s.remote_ref, s.sub_total, s.tax_net, s.discount, s.grand_total, "
      "s.paid_amount, COALESCE(s.retention_amount, 0), s.notes, COALESCE(s.pharmacy_savings, 0), "
      "COALESCE(s.clave_acceso, ''), s.client_id, s.client_local_id, s.user_id, s.rucadicional_id, "
      "COALESCE(s.sri_state, '') FROM sales s WHERE s.local_id = ?1 AND s.deleted_at IS NULL");
  if (!st.ok()) return std::nullopt;
  st->bind(1, id);
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  const auto& s = *st;
  const bool typed = s.column_type(0) == db::ColType::Text && s.column_type(1) == db::ColType::Text &&
                     is_text_or_null(s, 2) && is_text_or_null(s, 3) && is_number(s, 6) && is_number(s, 7) &&
                     is_number(s, 8) && is_number(s, 9) && is_text_or_null(s, 10) && is_number(s, 11) &&
                     s.column_type(12) == db::ColType::Text && s.column_type(13) == db::ColType::Integer &&
                     is_text_or_null(s, 14) && s.column_type(15) == db::ColType::Integer &&
                     (s.column_type(16) == db::ColType::Integer || s.column_type(16) == db::ColType::Null) &&
                     s.column_type(17) == db::ColType::Text;
  if (!typed) return std::nullopt;
  SaleHeader h;
  h.date = s.text(0);
  h.receipt_type = s.text(1);
  h.doc_name = s.opt_text(2);
  h.remote_ref = s.opt_text(3);
  h.discount = s.real(6);
  h.grand_total = s.real(7);
  h.paid_amount = s.real(8);
  h.retention_amount = s.real(9);
  h.notes = s.opt_text(10);
  h.pharmacy_savings = s.real(11);
  h.access_key = s.text(12);
  h.client_id = s.int64(13);
  h.client_local_id = s.opt_text(14);
  h.user_id = s.int64(15);
  h.rucadicional_id = s.opt_int64(16);
  h.sri_state = s.text(17);
  return h;
}

// "remote-sale-512" gives "#ORD-512"; any other id gives "#" and its first eight characters, or
// the whole id when it is shorter.
std::string fallback_sale_number(std::string_view id) {
  constexpr std::string_view kRemote = "remote-sale-";
  if (id.substr(0, kRemote.size()) == kRemote) return "#ORD-" + std::string(id.substr(kRemote.size()));
  return "#" + std::string(id.substr(0, 8));
}

struct CompanyRow {
  std::string name = "Empresa";
  std::string ruc, phone, address, email;
  std::optional<std::string> logo_url;
};

// The clause is joined to the SQL as it stands, so it has to be fixed text; both calls pass
// literals. The SELECT order must match the member order of CompanyRow, which is filled by
// position.
std::optional<CompanyRow> read_company(db::Conn& c, std::string_view where) {
  auto st = c.prepare(std::string("SELECT COALESCE(commercial_name, legal_name, 'Empresa'), COALESCE(ruc, ''), "
                                  "COALESCE(phone, ''), COALESCE(address, ''), COALESCE(email, ''), logo_url "
                                  "FROM companies ") +
                      std::string(where));
  if (!st.ok()) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  return CompanyRow{st->text(0), st->text(1), st->text(2), st->text(3), st->text(4), st->opt_text(5)};
}

// The 24th digit of a 49-digit SRI access key states the environment, so a complete key wins over
// the settings. With another length or digit the issuer's setting decides: the additional RUC's
// row if the sale names one, else the sridata row. Without a row the value stays 1, which is
// PRUEBAS; any value other than 1 gives PRODUCCION.
std::string environment_of(db::Conn& c, const SaleHeader& h) {
  const auto key = text::trim_unicode_space(h.access_key);
  if (key.size() == 49) {
    if (key[23] == '1') return "PRUEBAS";
    if (key[23] == '2') return "PRODUCCION";
  }
  std::int64_t env = 1;
  auto st = h.rucadicional_id
                ? c.prepare("SELECT COALESCE(invoice_environment, 1) FROM issuers_local WHERE remote_id = ?1 AND "
                            "issuer_type = 'rucadicional'")
                : c.prepare("SELECT COALESCE(invoice_environment, 1) FROM issuers_local WHERE issuer_type = 'sridata' "
                            "LIMIT 1");
  if (st.ok()) {
    if (h.rucadicional_id) st->bind(1, *h.rucadicional_id);
    auto row = st->step();
    if (row.ok() && *row) env = st->int64(0);
  }
  return env == 1 ? "PRUEBAS" : "PRODUCCION";
}

// Serves the lookup by local id (text) and by remote id (integer) alike. The SQL must select name,
// dni, address and email in that order. d is written only once a row with a name is found, so
// after false the caller can try the next lookup.
template <class Bind>
bool read_client_row(db::Conn& c, std::string_view sql, const Bind& value, SaleTicketData& d) {
  auto st = c.prepare(sql);
  if (!st.ok()) return false;
  st->bind(1, value);
  auto row = st->step();
  if (!row.ok() || !*row || st->is_null(0)) return false;
  d.client_name = st->text(0);
  d.client_dni = st->text(1);
  d.client_address = st->text(2);
  d.client_email = st->text(3);
  return true;
}

// Rounds a rate to the whole percent under which its tax is added up: 14.6 and 15 share the key
// 15. Converting a double outside the 64-bit range is undefined, so the ends are cut off just
// below 2^63, and NaN counts as 0.
std::int64_t tax_key(double percent) {
  if (std::isnan(percent)) return 0;
  const double r = std::round(percent);
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// "+ Extra queso" becomes "Extra queso". Only one mark is removed, and a name that is just "+"
// stays, since trimming leaves it without the space the test looks for.
std::string child_name(std::string_view name) {
  std::string_view n = text::trim_unicode_space(name);
  if (n.size() > 1 && n.substr(0, 2) == "+ ") n = text::trim_unicode_space(n.substr(2));
  return std::string(n);
}

void read_ticket_settings(db::Conn& c, SaleTicketData& d) {
  bool pharmacy = false;
  if (auto st = c.prepare("SELECT COALESCE(price_configuration, 'SN') FROM settings_snapshot WHERE id = 1"); st.ok()) {
    auto row = st->step();
    pharmacy = row.ok() && *row && st->text(0) == "FARMACIA";
  }
  // Set before the POS settings are read, so a pharmacy still shows savings when that row is
  // missing or malformed.
  d.show_savings = pharmacy;
  auto st = c.prepare(
      "SELECT mostrar_nombre_comercial, mostrar_ruc, mostrar_numero_venta, mostrar_metodos_pago, show_customer, "
      "show_discount, show_address, show_email, show_phone, show_seller, show_savings, show_note, show_message, "
      "COALESCE(note_customer, ''), mostrar_logo FROM pos_settings_snapshot WHERE id = 1");
  if (!st.ok()) return;
  auto row = st->step();
  if (!row.ok() || !*row) return;
  // All flags are checked before the first is assigned: one bad column leaves the whole set at its
  // defaults instead of a mixture. Column 13 is left out because it is the text of the customer
  // note.
  for (int col : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14}) {
    if (st->column_type(col) != db::ColType::Integer) return;
  }
  auto flag = [&](int col) { return st->int64(col) != 0; };
  d.mostrar_nombre_comercial = flag(0);
  d.mostrar_ruc = flag(1);
  d.mostrar_numero_venta = flag(2);
  d.mostrar_metodos_pago = flag(3);
  d.show_customer = flag(4);
  d.show_discount = flag(5);
  d.show_address = flag(6);
  d.show_email = flag(7);
  d.show_phone = flag(8);
  d.show_seller = flag(9);
  d.show_savings = flag(10) || pharmacy;
  d.show_note = flag(11);
  d.show_message = flag(12);
  d.note_customer = st->text(13);
  d.mostrar_logo = flag(14);
}

// Needs d.mostrar_logo already set. A value that yields no bytes, such as a plain web address,
// becomes the image source unchanged and gives no logo_bytes.
void read_ticket_logo(const std::optional<std::string>& logo_url, SaleTicketData& d) {
  if (!d.mostrar_logo || !logo_url) return;
  auto parsed = cloud::parse_data_url(*logo_url);
  if (parsed.bytes.empty()) {
    if (!ticket_blank(*logo_url)) d.logo_src = *logo_url;
    return;
  }
  // Images over the decoding limits are no logo at all, not even a raster.
  if (parsed.bytes.size() > image::kMaxImageBytes) return;
  auto uri = logo_data_uri(parsed.bytes, parsed.mime_type);
  if (uri) {
    d.logo_src = std::move(*uri);
  } else {
    // A missing URI does not say why the conversion failed, so the image is decoded once more. An
    // error means no logo; otherwise the stored text serves as the source and the bytes are still
    // handed on.
    auto probe = image::decode_image(parsed.bytes);
    if (!probe.ok()) return;
    if (!ticket_blank(*logo_url)) d.logo_src = *logo_url;
  }
  d.logo_bytes = std::move(parsed.bytes);
}

// For a PedidosYa sale only the order heading is printed: "Pedido PedidosYa — 123 · Nota del
// cliente: sin cebolla" gives "Pedido PedidosYa — 123", and notes without that heading give an
// empty text. If the origin cannot be read, the notes are returned whole.
std::string ticket_notes(db::Conn& c, std::string_view id, const std::optional<std::string>& stored) {
  const std::string notes = stored.value_or("");
  bool pedidosya = false;
  if (auto st = c.prepare("SELECT lower(trim(COALESCE(origin,'')))='pedidosya' FROM sales WHERE local_id=?1"); st.ok()) {
    st->bind(1, id);
    auto row = st->step();
    pedidosya = row.ok() && *row && st->int64(0) != 0;
  }
  if (!pedidosya) return notes;
  const auto cut = notes.find(" · Nota del cliente");
  std::string head = cut == std::string::npos ? notes : notes.substr(0, cut);
  return head.rfind("Pedido PedidosYa — ", 0) == 0 ? head : std::string();
}

}  // namespace

std::vector<TicketLineGroup> collect_ticket_lines(const std::vector<TicketLineLink>& links) {
  const std::size_t n = links.size();
  std::vector<std::optional<std::size_t>> parent(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!links[i].parent_remote_id) continue;
    for (std::size_t j = 0; j < n; ++j) {
      // The parent id is known to be set here, so lines without a remote id never match. With
      // duplicate ids the first match wins.
      if (j != i && links[j].remote_id == links[i].parent_remote_id && !links[j].parent_remote_id) {
        parent[i] = j;
        break;
      }
    }
  }
  std::vector<TicketLineGroup> groups;
  std::map<std::size_t, std::size_t> group_of_top;
  for (std::size_t i = 0; i < n; ++i) {
    if (parent[i]) continue;
    // Line index and group index drift apart as soon as a child is skipped, hence the map. It is
    // completed before any child is placed, because a child may come before its parent in the
    // input.
    group_of_top[i] = groups.size();
    groups.push_back({i, {}});
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (parent[i]) groups[group_of_top[*parent[i]]].children.push_back(i);
  }
  return groups;
}

// Detaches children whose parent line has no positive quantity, so they stand as top lines: links
// (10, none), (11, 10) with quantities 0 and 2 give two groups instead of one. A parent without an
// entry in quantities keeps its children.
std::vector<TicketLineGroup> collect_ticket_lines_with_quantities(const std::vector<TicketLineLink>& links,
                                                                  const std::vector<double>& quantities) {
  std::vector<TicketLineLink> kept = links;
  for (auto& link : kept) {
    if (!link.parent_remote_id) continue;
    for (std::size_t j = 0; j < links.size(); ++j) {
      // Written as a negated comparison so that a NaN quantity also counts as not positive.
      if (links[j].remote_id == link.parent_remote_id && j < quantities.size() && !(quantities[j] > 0)) {
        link.parent_remote_id.reset();
        break;
      }
    }
  }
  return collect_ticket_lines(kept);
}

Result<SaleTicketData> load_sale_ticket_data(db::Guard& guard, std::string_view sale_local_id) {
  db::Conn& c = guard.conn();
  const auto header = read_sale_header(c, sale_local_id);
  if (!header) return Error{"Venta no encontrada"};
  const SaleHeader& h = *header;
  SaleTicketData d;
  d.is_invoice = h.receipt_type == "01" || h.receipt_type == "1" || h.receipt_type == "Factu";
  // The first usable source wins: the document name, the stored remote reference, a newly assigned
  // reference, and last a number made from the local id.
  if (h.doc_name && !ticket_blank(*h.doc_name)) {
    d.sale_number = *h.doc_name;
  } else if (auto ref = sales::usable_sale_ref(h.remote_ref)) {
    d.sale_number = *ref;
  } else {
    // A sale that could not be given a reference prints a stand-in.
    const auto assigned = TRY(sales::assign_sale_ref(guard, sale_local_id, h.remote_ref));
    d.sale_number = assigned ? *assigned : fallback_sale_number(sale_local_id);
  }

  // The company of the signed-in session comes first, then whichever row the table returns, then
  // the built-in defaults, so a ticket always has a company name.
  auto company = read_company(c, "WHERE remote_id = (SELECT empresa_id FROM auth_session WHERE id = 1)");
  if (!company) company = read_company(c, "LIMIT 1");
  if (!company) company = CompanyRow{};
  d.company_name = company->name;
  d.company_ruc = company->ruc;
  d.company_phone = company->phone;
  d.company_address = company->address;
  d.company_email = company->email;

  d.access_key = h.access_key;
  d.sri_state = h.sri_state;
  if (d.is_invoice) d.environment = environment_of(c, h);

  bool client_found = false;
  // The local id is tried before the remote one. Both may be present, and the second query runs
  // only when the first found no named client.
  if (h.client_local_id && !ticket_blank(*h.client_local_id)) {
    client_found = read_client_row(c,
                                   "SELECT name, COALESCE(dni,''), COALESCE(adresse,''), COALESCE(email,'') FROM "
                                   "clients_local WHERE local_id = ?1 LIMIT 1",
                                   *h.client_local_id, d);
  }
  if (!client_found && h.client_id > 0) {
    client_found = read_client_row(c,
                                   "SELECT name, COALESCE(dni,''), COALESCE(adresse,''), COALESCE(email,'') FROM "
                                   "clients_local WHERE remote_id = ?1 LIMIT 1",
                                   h.client_id, d);
  }
  if (!client_found) {
    // The SRI's fixed identification for an unidentified buyer is thirteen nines.
    d.client_name = "CONSUMIDOR FINAL";
    d.client_dni = "9999999999999";
    d.client_address.clear();
    d.client_email.clear();
  }

  if (auto st = c.prepare("SELECT name FROM desktop_users WHERE remote_id = ?1 LIMIT 1"); st.ok()) {
    st->bind(1, h.user_id);
    auto row = st->step();
    if (row.ok() && *row) d.seller_name = st->text(0);
  }

  // Blank names count as missing, so the custom name, the line's product name, the catalogue name
  // and "Producto" are tried in turn. The outer joins keep lines whose product or unit is not
  // stored locally.
  auto lines_st = c.prepare(
      "SELECT COALESCE(NULLIF(TRIM(sd.custom_name), ''), NULLIF(TRIM(sd.product_name), ''), NULLIF(TRIM(p.name), ''), "
      "'Producto'), u.name, sd.quantity, sd.unit_price, sd.total_price, sd.tax_percent, sd.promotion_name, "
      "sd.remote_id, sd.parent_remote_id FROM sale_details sd LEFT JOIN products_local p ON (p.remote_id = "
      "sd.product_id OR p.local_id = CAST(sd.product_id AS TEXT)) LEFT JOIN units_local u ON u.remote_id = "
      "sd.sale_unit_id WHERE sd.sale_local_id = ?1 ORDER BY sd.created_at ASC");
  if (!lines_st.ok()) return Error{"Error preparando detalle: " + lines_st.error().message};
  lines_st->bind(1, sale_local_id);
  std::vector<SaleTicketLine> raw_lines;
  std::vector<TicketLineLink> links;
  // The IVA of each rate: each line's share in cents, added.
  std::map<std::int64_t, std::vector<double>> tax_shares;
  for (;;) {
    auto row = lines_st->step();
    if (!row.ok()) return Error{"Error consultando detalle: " + row.error().message};
    if (!*row) break;
    const auto& s = *lines_st;
    SaleTicketLine line;
    line.name = s.text(0);
    if (auto unit = s.opt_text(1); unit && !ticket_blank(*unit)) line.unit_name = unit;
    line.quantity = s.real(2);
    line.unit_price = s.real(3);
    line.total_price = s.real(4);
    const double percent = s.real(5);
    if (auto promo = s.opt_text(6); promo && !ticket_blank(*promo)) line.promotion_name = promo;
    links.push_back({s.opt_int64(7), s.opt_int64(8)});
    // Prices include the tax, so the share is what remains after dividing it out: 11.50 at 15 %
    // gives 11.50 - 11.50 / 1.15 = 1.50. The exact rate is used here; only the key is rounded.
    tax_shares[tax_key(percent)].push_back(
        percent > 0 ? line.total_price - line.total_price / (percent / 100.0 + 1.0) : 0.0);
    raw_lines.push_back(std::move(line));
  }
  // The map yields the rates in ascending order. A rate whose sum is not above zero cents is left
  // out, so the 0 % lines print no tax row.
  for (const auto& [rate, shares] : tax_shares) {
    const auto cents = money::sum_cents(shares);
    if (cents && *cents > 0) d.taxes.push_back({static_cast<double>(rate), money::from_cents(*cents)});
  }
  // The groups hold indexes into links, which was filled in step with raw_lines. Each child is
  // written directly after its top line, marked so that the layouts can set it apart.
  for (const auto& group : collect_ticket_lines(links)) {
    d.lines.push_back(raw_lines[group.top]);
    for (std::size_t child : group.children) {
      SaleTicketLine line = raw_lines[child];
      line.is_child = true;
      line.name = child_name(line.name);
      d.lines.push_back(std::move(line));
    }
  }

  // Payments are not required: a row with unexpected types is skipped, and a failing query or step
  // keeps those read so far.
  if (auto st = c.prepare(
          "SELECT COALESCE(pm.name, 'Pago'), ps.montant, COALESCE(ps.change_amount, 0) FROM payment_sales ps LEFT JOIN "
          "payment_methods_local pm ON pm.remote_id = ps.payment_method_id WHERE ps.sale_local_id = ?1 AND "
          "ps.deleted_at IS NULL ORDER BY ps.created_at ASC");
      st.ok()) {
    st->bind(1, sale_local_id);
    for (;;) {
      auto row = st->step();
      if (!row.ok() || !*row) break;
      if (st->column_type(0) != db::ColType::Text || !is_number(*st, 1) || !is_number(*st, 2)) continue;
      d.payments.push_back({st->text(0), st->real(1), st->real(2)});
    }
  }

  if (auto st = c.prepare("SELECT COALESCE(decimal_number, 2) FROM settings_snapshot WHERE id = 1"); st.ok()) {
    auto row = st->step();
    // Limited to 0 to 4 places, so a stored 9 becomes 4. Without a row the default of
    // SaleTicketData stays.
    if (row.ok() && *row) d.decimals = static_cast<int>(std::clamp<std::int64_t>(st->int64(0), 0, 4));
  }
  read_ticket_settings(c, d);
  read_ticket_logo(company->logo_url, d);

  d.discount = h.discount;
  d.grand_total = h.grand_total;
  d.paid_amount = h.paid_amount;
  d.retention_amount = h.retention_amount;
  // A positive amount stored with the sale wins. Otherwise the savings are added up in cents, line
  // by line: a pvp of 5.00 sold at 4.50, three times, saves 1.50. Lines sold at or above their
  // pvp, or without one, add nothing.
  if (h.pharmacy_savings > 0) {
    d.savings = h.pharmacy_savings;
  } else if (auto st = c.prepare("SELECT COALESCE(SUM(CASE WHEN pvp > unit_price THEN money_cents((pvp - unit_price) "
                                 "* quantity) ELSE 0 END), 0) FROM sale_details WHERE sale_local_id = ?1");
             st.ok()) {
    st->bind(1, sale_local_id);
    auto row = st->step();
    if (row.ok() && *row) d.savings = money::from_cents(st->int64(0));
  }
  d.date = datetime::format_local_datetime(datetime::company_timezone(c), h.date);
  d.notes = ticket_notes(c, sale_local_id, h.notes);
  return d;
}

std::uint64_t for_test_logo_uri_conversions() { return g_logo_uri_conversions.load(std::memory_order_relaxed); }

}  // namespace mq::ticket
