/*
 * Gathers what a sale ticket prints into one SaleTicketData, and decides which sale lines are
 * printed under which parent. load_sale_ticket_data reads the header first, because the number,
 * client, seller and savings depend on it, and then fills the same object through a series of
 * helpers on one connection. A failure in the header, the number, the lines or the time zone ends
 * the load, while the company, client, seller, payment, settings and logo reads fall back or leave
 * their fields alone. The converted logo is kept in a one-entry cache shared by the whole process.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "cloud/data_url.hpp"
#include "commands/selling/sales/sales.hpp"
#include "commands/selling/ticket/ticket.hpp"
#include "commands/selling/ticket/ticket_format.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "core/money/whole_percent.hpp"
#include "core/text/base64.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "db/queries/row_record.hpp"
#include "escpos/logo.hpp"
#include "image/image.hpp"

namespace mq::ticket {
namespace {

// Holds the last converted logo only. The mutex guards the other three fields together, and filled
// is needed because 0 could also be a real hash.
struct LogoUriCache {
  std::mutex mutex;
  bool filled = false;
  std::uint64_t hash = 0;
  std::string uri;
};

// The local static is built on the first call, and the language makes that first construction
// thread-safe.
LogoUriCache& logo_uri_cache() {
  static LogoUriCache cache;
  return cache;
}

// Counts finished conversions, not cache hits. It is atomic because logo_data_uri raises it before
// taking the cache lock.
std::atomic<std::uint64_t> g_logo_uri_conversions{0};

// The declared type is pasted into the data URI, so characters that would end or split that part,
// such as a semicolon, comma, quote or space, are refused. "image/svg+xml" passes and
// "image/png;x" does not. The length is tested first so that short text fails without a
// comparison.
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
    // The lock covers the lookup and the copy of the URI, not the decoding, so a slow conversion
    // does not hold up other threads. Two threads that miss together both convert, and the later
    // one overwrites the entry.
    std::lock_guard lock(cache.mutex);
    if (cache.filled && cache.hash == hash) return cache.uri;
  }
  auto decoded = image::decode_image(bytes);
  // A failure returns before the cache is written, so the previous entry stays and bad bytes are
  // decoded again at the next request.
  if (!decoded.ok() || !decoded.value() || decoded.value()->width <= 0 || decoded.value()->height <= 0) {
    return std::nullopt;
  }
  const image::Rgba& img = *decoded.value();
  std::string uri;
  if (img.width > 240) {
    // The product is taken in 64 bits so that a tall image cannot overflow it, and the division
    // rounds down. A 1000x300 logo becomes 240x72; a 5000x10 one would give height 0, which is
    // raised to 1 so the resize still has a row.
    const int h = std::max(1, static_cast<int>(static_cast<std::int64_t>(img.height) * 240 / img.width));
    auto png = image::encode_png(image::resize_lanczos3(img, 240, h));
    if (!png.ok()) return std::nullopt;
    uri = "data:image/png;base64," + text::base64_encode(png.value());
  } else {
    // An image that is already narrow enough is embedded byte for byte. Only its label is chosen
    // here, with image/png standing in for an unusable declared type.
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

// The optional members keep NULL apart from empty text or zero, which the number, client and
// issuer choices rely on. Columns the query wraps in COALESCE need no such distinction.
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
constexpr auto json_record(const SaleHeader*) { return json::record_of<SaleHeader>("SaleHeader"); }

// None without a live row; a failed read is an error, not "not found".
Result<std::optional<SaleHeader>> read_sale_header(db::Conn& c, std::string_view id) {
  auto header = db::read_record<SaleHeader>(
      c,
      "SELECT s.date, s.receipt_type, s.doc_name, s.remote_ref, s.discount, s.grand_total, s.paid_amount, "
      "COALESCE(s.retention_amount, 0) AS retention_amount, s.notes, "
      "COALESCE(s.pharmacy_savings, 0) AS pharmacy_savings, COALESCE(s.clave_acceso, '') AS access_key, "
      "s.client_id, s.client_local_id, s.user_id, s.rucadicional_id, COALESCE(s.sri_state, '') AS sri_state "
      "FROM sales s WHERE s.local_id = ?1 AND s.deleted_at IS NULL",
      {std::string(id)});
  if (!header.ok()) return db::db_error("Error leyendo la venta", header.error());
  return header;
}

// "remote-sale-482" gives "#ORD-482". Any other id gives "#" and its first eight characters, and a
// shorter id is used whole because substr stops at the end.
std::string fallback_sale_number(std::string_view id) {
  constexpr std::string_view kRemote = "remote-sale-";
  if (id.substr(0, kRemote.size()) == kRemote) return "#ORD-" + std::string(id.substr(kRemote.size()));
  return "#" + std::string(id.substr(0, 8));
}

// The default name is what the ticket shows when no company row can be read at all.
struct CompanyRow {
  std::string name = "Empresa";
  std::string ruc, phone, address, email;
  std::optional<std::string> logo_url;
};
constexpr auto json_record(const CompanyRow*) { return json::record_of<CompanyRow>("CompanyRow"); }

// The clause is joined into the SQL as text with no bound values, so it must stay a fixed string,
// as it is in both calls from ticket_company. A failed read and a missing row both come back as
// nullopt, which lets the caller try its next source.
std::optional<CompanyRow> read_company(db::Conn& c, std::string_view where) {
  auto company = db::read_record<CompanyRow, db::ColumnKinds::Converted>(
      c,
      std::string("SELECT COALESCE(commercial_name, legal_name, 'Empresa') AS name, COALESCE(ruc, '') AS ruc, "
                  "COALESCE(phone, '') AS phone, COALESCE(address, '') AS address, COALESCE(email, '') AS email, "
                  "logo_url FROM companies ") +
          std::string(where),
      {});
  if (!company.ok()) return std::nullopt;
  return std::move(company).value();
}

// The access key outranks the issuer's setting: a trimmed key of 49 characters with '1' at index
// 23 gives PRUEBAS, and with '2' gives PRODUCCION. A key of another length, or with another
// character there, falls through to the issuer table.
std::string environment_of(db::Conn& c, const SaleHeader& h) {
  const auto key = text::trim_unicode_space(h.access_key);
  if (key.size() == 49) {
    if (key[23] == '1') return "PRUEBAS";
    if (key[23] == '2') return "PRODUCCION";
  }
  // This value stands when the query fails or finds no row, so an unknown issuer prints PRUEBAS. A
  // value read as anything other than 1 prints PRODUCCION.
  std::int64_t env = 1;
  auto st = h.rucadicional_id
                ? c.prepare("SELECT COALESCE(invoice_environment, 1) FROM issuers_local WHERE remote_id = ?1 AND "
                            "issuer_type = 'rucadicional'")
                : c.prepare("SELECT COALESCE(invoice_environment, 1) FROM issuers_local WHERE issuer_type = 'sridata' "
                            "LIMIT 1");
  if (st.ok()) {
    // Only the statement for an additional issuer has a parameter, so the bind follows the same
    // condition that chose the statement.
    if (h.rucadicional_id) st->bind(1, *h.rucadicional_id);
    auto row = st->step();
    if (row.ok() && *row) env = st->int64(0);
  }
  return env == 1 ? "PRUEBAS" : "PRODUCCION";
}

struct TicketClientRow {
  std::optional<std::string> name;
  std::string dni;
  std::string address;
  std::string email;
};
constexpr auto json_record(const TicketClientRow*) { return json::record_of<TicketClientRow>("TicketClientRow"); }

// A client without a name is not found.
bool read_client_row(db::Conn& c, std::string_view where, const db::SqlValue& key, SaleTicketData& d) {
  auto client = db::read_record<TicketClientRow, db::ColumnKinds::Converted>(
      c,
      std::string("SELECT name, COALESCE(dni,'') AS dni, COALESCE(adresse,'') AS address, "
                  "COALESCE(email,'') AS email FROM clients_local ") +
          std::string(where),
      {key});
  // Nothing is written to the ticket until the row is accepted, so a failed lookup leaves the
  // client fields as they were for the next attempt.
  if (!client.ok() || !*client || !(*client)->name) return false;
  d.client_name = std::move(*(*client)->name);
  d.client_dni = std::move((*client)->dni);
  d.client_address = std::move((*client)->address);
  d.client_email = std::move((*client)->email);
  return true;
}

// A line's columns.
struct TicketLineRow : SaleTicketLine {
  // These columns serve the tax sums and the grouping only. They are left behind when the row is
  // reduced to its SaleTicketLine base.
  double tax_percent = 0;
  std::optional<std::int64_t> remote_id;
  std::optional<std::int64_t> parent_remote_id;
};
constexpr auto json_record(const TicketLineRow*) {
  using R = TicketLineRow;
  // is_child has no column in the query, so it is left out of the record; read_ticket_lines sets
  // it when it places a child.
  return json::record_extending_members<R, SaleTicketLine>(
      "TicketLineRow", json::after<&R::total_price>(json::member<&R::tax_percent>()),
      json::after<&R::total_price>(json::member<&R::promotion_name>()), json::member<&R::remote_id>(),
      json::member<&R::parent_remote_id>(), json::leaving_out<&R::is_child>());
}

struct TicketPaymentRow : SaleTicketPayment {};
constexpr auto json_record(const TicketPaymentRow*) {
  using R = TicketPaymentRow;
  return json::record_extending_members<R, SaleTicketPayment>("TicketPaymentRow");
}

// Lines whose rates come to the same whole percent share one tax entry on the ticket.
std::int64_t tax_key(double percent) { return money::whole_percent(percent); }

// Removes one leading "+ " and the space around the name: " + Queso " becomes "Queso". A name such
// as "+Queso", with no space after the sign, is kept.
std::string child_name(std::string_view name) {
  std::string_view n = text::trim_unicode_space(name);
  if (n.size() > 1 && n.substr(0, 2) == "+ ") n = text::trim_unicode_space(n.substr(2));
  return std::string(n);
}

// The switches are integers, or the settings row is passed over whole; the
// CAST reads the note whatever its stored kind, as SQLite converts it.
struct TicketSettingsRow {
  bool mostrar_nombre_comercial = false;
  bool mostrar_ruc = false;
  bool mostrar_numero_venta = false;
  bool mostrar_metodos_pago = false;
  bool show_customer = false;
  bool show_discount = false;
  bool show_address = false;
  bool show_email = false;
  bool show_phone = false;
  bool show_seller = false;
  bool show_savings = false;
  bool show_note = false;
  bool show_message = false;
  std::string note_customer;
  bool mostrar_logo = false;
};
constexpr auto json_record(const TicketSettingsRow*) { return json::record_of<TicketSettingsRow>("TicketSettingsRow"); }

void read_ticket_settings(db::Conn& c, SaleTicketData& d) {
  bool pharmacy = false;
  if (auto st = c.prepare("SELECT COALESCE(price_configuration, 'SN') FROM settings_snapshot WHERE id = 1"); st.ok()) {
    auto row = st->step();
    pharmacy = row.ok() && *row && st->text(0) == "FARMACIA";
  }
  // Set before the settings row is read, so a pharmacy still shows its savings when that row is
  // missing or does not fit.
  d.show_savings = pharmacy;
  auto settings = db::read_record<TicketSettingsRow>(
      c,
      "SELECT mostrar_nombre_comercial, mostrar_ruc, mostrar_numero_venta, mostrar_metodos_pago, show_customer, "
      "show_discount, show_address, show_email, show_phone, show_seller, show_savings, show_note, show_message, "
      "CAST(COALESCE(note_customer, '') AS TEXT) AS note_customer, mostrar_logo FROM pos_settings_snapshot "
      "WHERE id = 1",
      {});
  // Returning here leaves the other switches at the defaults of SaleTicketData.
  if (!settings.ok() || !*settings) return;
  const TicketSettingsRow& r = **settings;
  d.mostrar_nombre_comercial = r.mostrar_nombre_comercial;
  d.mostrar_ruc = r.mostrar_ruc;
  d.mostrar_numero_venta = r.mostrar_numero_venta;
  d.mostrar_metodos_pago = r.mostrar_metodos_pago;
  d.show_customer = r.show_customer;
  d.show_discount = r.show_discount;
  d.show_address = r.show_address;
  d.show_email = r.show_email;
  d.show_phone = r.show_phone;
  d.show_seller = r.show_seller;
  // The stored switch can turn savings on for other businesses but cannot turn them off for a
  // pharmacy.
  d.show_savings = r.show_savings || pharmacy;
  d.show_note = r.show_note;
  d.show_message = r.show_message;
  d.note_customer = r.note_customer;
  d.mostrar_logo = r.mostrar_logo;
}

// A payment that does not fit is left out; a failed step ends the list with
// the payments read so far.
void read_ticket_payments(db::Conn& c, std::string_view sale_local_id, SaleTicketData& d) {
  auto st = db::prepare_bound(
      c,
      "SELECT COALESCE(pm.name, 'Pago') AS method_name, ps.montant AS amount, "
      "COALESCE(ps.change_amount, 0) AS change_amount FROM payment_sales ps LEFT JOIN "
      "payment_methods_local pm ON pm.remote_id = ps.payment_method_id WHERE ps.sale_local_id = ?1 AND "
      "ps.deleted_at IS NULL ORDER BY ps.created_at ASC",
      {std::string(sale_local_id)});
  if (!st.ok()) return;
  // The column layout is resolved once, before the first step, and reused for every row.
  const auto columns = db::RecordColumns<TicketPaymentRow>::of(*st);
  if (!columns.ok()) return;
  for (;;) {
    auto row = st->step();
    if (!row.ok() || !*row) break;
    if (auto payment = columns->read(*st); payment.ok()) d.payments.push_back(std::move(payment).value());
  }
}

void read_ticket_logo(const std::optional<std::string>& logo_url, SaleTicketData& d) {
  // mostrar_logo comes from read_ticket_settings, so that call has to run first.
  if (!d.mostrar_logo || !logo_url) return;
  auto parsed = cloud::parse_data_url(*logo_url);
  // Text that yields no bytes is used as the image source as it stands, unless blank. logo_bytes
  // is not filled in this case.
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
    // The URI could not be built, so the bytes are decoded again to learn why. A decoding error
    // means no logo; otherwise the stored text becomes the source and the bytes are still kept.
    auto probe = image::decode_image(parsed.bytes);
    if (!probe.ok()) return;
    if (!ticket_blank(*logo_url)) d.logo_src = *logo_url;
  }
  // The move comes last because the size check, the conversion and the probe all read these bytes.
  d.logo_bytes = std::move(parsed.bytes);
}

// Notes of ordinary sales pass through whole, as they do when the origin cannot be read. For a
// PedidosYa sale the text from " · Nota del cliente" on is cut, and the rest is kept only if it
// begins with the order heading: "Pedido PedidosYa — 123 · Nota del cliente: x" gives "Pedido
// PedidosYa — 123", and a note without the heading gives an empty string.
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
      // The parent id is known to be set here, so a line without a remote id cannot match. The
      // first match wins when ids repeat.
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
    group_of_top[i] = groups.size();
    groups.push_back({i, {}});
  }
  // Children are attached in a second pass because a child may come before its parent in the
  // input. A chosen parent has no parent id, so it already has a group and this map lookup cannot
  // add an empty entry.
  for (std::size_t i = 0; i < n; ++i) {
    if (parent[i]) groups[group_of_top[*parent[i]]].children.push_back(i);
  }
  return groups;
}

// Unlinks a child whose parent is absent or has no positive amount, so that it is later grouped as
// a top line. With amounts {0, 2} and the second line a child of the first, the second loses its
// link. Amounts are matched to links by position, and a position past the end of amounts counts as
// not served.
std::vector<TicketLineLink> collect_order_links(const std::vector<TicketLineLink>& links,
                                               const std::vector<double>& amounts) {
  std::vector<TicketLineLink> kept = links;
  for (auto& link : kept) {
    if (!link.parent_remote_id) continue;
    // Only the first line with the parent's id decides.
    bool parent_served = false;
    for (std::size_t j = 0; j < links.size(); ++j) {
      if (links[j].remote_id && links[j].remote_id == link.parent_remote_id) {
        parent_served = j < amounts.size() && amounts[j] > 0;
        break;
      }
    }
    if (!parent_served) link.parent_remote_id.reset();
  }
  return kept;
}

// Lines with a zero quantity are not removed; they still get their place in the groups. Only their
// children are freed from them.
std::vector<TicketLineGroup> collect_ticket_lines_with_quantities(const std::vector<TicketLineLink>& links,
                                                                  const std::vector<double>& quantities) {
  return collect_ticket_lines(collect_order_links(links, quantities));
}

namespace {

// The number printed: the document's name, the sale's reference, or one given now.
Result<std::string> ticket_sale_number(db::Guard& guard, const SaleHeader& h, std::string_view sale_local_id) {
  // Each source is tried only when the one before gives nothing, so a reference is assigned only
  // to a sale with neither a document name nor a usable reference.
  if (h.doc_name && !ticket_blank(*h.doc_name)) return *h.doc_name;
  if (auto ref = sales::usable_sale_ref(h.remote_ref)) return *ref;
  // A sale that could not be given a reference prints a stand-in.
  const auto assigned = TRY(sales::assign_sale_ref(guard, sale_local_id, h.remote_ref));
  return assigned ? *assigned : fallback_sale_number(sale_local_id);
}

// Tries the company of the signed-in session, then whichever row the table gives first, then the
// defaults. The row is returned as well because its logo address is not stored in the ticket here
// and is needed after the settings are read.
CompanyRow ticket_company(db::Conn& c, SaleTicketData& d) {
  auto company = read_company(c, "WHERE remote_id = (SELECT empresa_id FROM auth_session WHERE id = 1)");
  if (!company) company = read_company(c, "LIMIT 1");
  if (!company) company = CompanyRow{};
  d.company_name = company->name;
  d.company_ruc = company->ruc;
  d.company_phone = company->phone;
  d.company_address = company->address;
  d.company_email = company->email;
  return *company;
}

// The sale's client by its local id, then by its remote id; else the final consumer.
void read_ticket_client(db::Conn& c, const SaleHeader& h, SaleTicketData& d) {
  bool client_found = false;
  if (h.client_local_id && !ticket_blank(*h.client_local_id)) {
    client_found = read_client_row(c, "WHERE local_id = ?1 LIMIT 1", *h.client_local_id, d);
  }
  // Also reached when the local id is set but finds no named client. Remote ids of 0 or less are
  // not looked up.
  if (!client_found && h.client_id > 0) {
    client_found = read_client_row(c, "WHERE remote_id = ?1 LIMIT 1", h.client_id, d);
  }
  if (!client_found) {
    d.client_name = "CONSUMIDOR FINAL";
    d.client_dni = "9999999999999";
    d.client_address.clear();
    d.client_email.clear();
  }
}

// Without a matching user, or when the query fails, seller_name keeps the value it had.
void read_ticket_seller(db::Conn& c, const SaleHeader& h, SaleTicketData& d) {
  if (auto st = c.prepare("SELECT name FROM desktop_users WHERE remote_id = ?1 LIMIT 1"); st.ok()) {
    st->bind(1, h.user_id);
    auto row = st->step();
    if (row.ok() && *row) d.seller_name = st->text(0);
  }
}

// The lines in print order, each child after its parent, and the IVA of each rate.
Result<void> read_ticket_lines(db::Conn& c, std::string_view sale_local_id, SaleTicketData& d) {
  auto lines_st = db::prepare_bound(
      c,
      "SELECT COALESCE(NULLIF(TRIM(sd.custom_name), ''), NULLIF(TRIM(sd.product_name), ''), NULLIF(TRIM(p.name), ''), "
      "'Producto') AS name, u.name AS unit_name, sd.quantity, sd.unit_price, sd.total_price, sd.tax_percent, "
      "sd.promotion_name, sd.remote_id, sd.parent_remote_id FROM sale_details sd LEFT JOIN products_local p ON "
      "(p.remote_id = "
      "sd.product_id OR p.local_id = CAST(sd.product_id AS TEXT)) LEFT JOIN units_local u ON u.remote_id = "
      "sd.sale_unit_id WHERE sd.sale_local_id = ?1 ORDER BY sd.created_at ASC",
      {std::string(sale_local_id)});
  if (!lines_st.ok()) return Error{"Error preparando detalle: " + lines_st.error().message};
  // A line's figures are read by their kinds: a figure stored as text is a
  // damaged line, and the ticket is refused rather than printed with a guess.
  auto line_rows = db::read_remaining_records<TicketLineRow>(*lines_st);
  if (!line_rows.ok()) return Error{"Error consultando detalle: " + line_rows.error().message};
  std::vector<SaleTicketLine> raw_lines;
  std::vector<TicketLineLink> links;
  // The IVA of each rate: each line's share in cents, added.
  std::map<std::int64_t, std::vector<double>> tax_shares;
  for (TicketLineRow& row : *line_rows) {
    // Blank names are turned into absent ones so that later code has a single case to test.
    if (row.unit_name && ticket_blank(*row.unit_name)) row.unit_name.reset();
    if (row.promotion_name && ticket_blank(*row.promotion_name)) row.promotion_name.reset();
    // Pushed in the same pass as raw_lines, so index i means the same line in both and the groups
    // can be used on either.
    links.push_back({row.remote_id, row.parent_remote_id});
    const double percent = row.tax_percent;
    // Line totals include the tax, so the share is the total less its net part: 11.50 at 15
    // percent gives 11.50 - 11.50 / 1.15 = 1.50. Rates of zero or below add 0, which also avoids
    // dividing by zero at -100.
    tax_shares[tax_key(percent)].push_back(percent > 0 ? row.total_price - row.total_price / (percent / 100.0 + 1.0)
                                                       : 0.0);
    // The cast moves only the base part of the row, so it must come after the tax and link columns
    // have been used.
    raw_lines.push_back(static_cast<SaleTicketLine&&>(row));
  }
  for (const auto& [rate, shares] : tax_shares) {
    const auto cents = money::sum_cents(shares);
    // A rate is left out when the sum gives no value or is not above zero, so untaxed lines
    // produce no tax entry. The map hands the rates over in ascending order.
    if (cents && *cents > 0) d.taxes.push_back({static_cast<double>(rate), money::from_cents(*cents)});
  }
  for (const auto& group : collect_ticket_lines(links)) {
    d.lines.push_back(raw_lines[group.top]);
    for (std::size_t child : group.children) {
      // The child is copied, marked and renamed before it is added, directly after its parent.
      SaleTicketLine line = raw_lines[child];
      line.is_child = true;
      line.name = child_name(line.name);
      d.lines.push_back(std::move(line));
    }
  }
  return {};
}

void read_ticket_decimals(db::Conn& c, SaleTicketData& d) {
  if (auto st = c.prepare("SELECT COALESCE(decimal_number, 2) FROM settings_snapshot WHERE id = 1"); st.ok()) {
    auto row = st->step();
    // The stored number is held between 0 and 4, so 6 becomes 4 and -1 becomes 0. The clamp runs
    // on 64 bits before the cast, so a huge value cannot wrap. If no row is read, decimals keeps
    // its default.
    if (row.ok() && *row) d.decimals = static_cast<int>(std::clamp<std::int64_t>(st->int64(0), 0, 4));
  }
}

// The pharmacy's recorded savings, else what the lines sold under their PVP.
void read_ticket_savings(db::Conn& c, const SaleHeader& h, std::string_view sale_local_id, SaleTicketData& d) {
  if (h.pharmacy_savings > 0) {
    // Each line is turned into cents before the sum, so the total is added in whole numbers. A PVP
    // of 2.50 sold at 2.00, three times, gives 150 cents and savings of 1.50; a line sold at or
    // above its PVP adds 0. money_cents is not built into SQLite, so the connection must provide
    // it.
    d.savings = h.pharmacy_savings;
  } else if (auto st = c.prepare("SELECT COALESCE(SUM(CASE WHEN pvp > unit_price THEN money_cents((pvp - unit_price) "
                                 "* quantity) ELSE 0 END), 0) FROM sale_details WHERE sale_local_id = ?1");
             st.ok()) {
    st->bind(1, sale_local_id);
    auto row = st->step();
    if (row.ok() && *row) d.savings = money::from_cents(st->int64(0));
  }
}

}  // namespace

Result<SaleTicketData> load_sale_ticket_data(db::Guard& guard, std::string_view sale_local_id) {
  db::Conn& c = guard.conn();
  const auto header = TRY(read_sale_header(c, sale_local_id));
  if (!header) return Error{"Venta no encontrada"};
  const SaleHeader& h = *header;
  SaleTicketData d;
  d.is_invoice = h.receipt_type == "01" || h.receipt_type == "1" || h.receipt_type == "Factu";
  d.sale_number = TRY(ticket_sale_number(guard, h, sale_local_id));
  const CompanyRow company = ticket_company(c, d);

  d.access_key = h.access_key;
  d.sri_state = h.sri_state;
  // Other receipt types leave the environment at its default.
  if (d.is_invoice) d.environment = environment_of(c, h);

  read_ticket_client(c, h, d);
  read_ticket_seller(c, h, d);
  TRY(read_ticket_lines(c, sale_local_id, d));
  read_ticket_payments(c, sale_local_id, d);
  read_ticket_decimals(c, d);
  read_ticket_settings(c, d);
  read_ticket_logo(company.logo_url, d);

  d.discount = h.discount;
  d.grand_total = h.grand_total;
  d.paid_amount = h.paid_amount;
  d.retention_amount = h.retention_amount;
  read_ticket_savings(c, h, sale_local_id, d);
  // The stored date is shown in the company's time zone.
  d.date = datetime::format_local_datetime(TRY(datetime::read_company_timezone(c)), h.date);
  d.notes = ticket_notes(c, sale_local_id, h.notes);
  return d;
}

// Relaxed order is enough because the count is read on its own and does not signal that other data
// is ready.
std::uint64_t for_test_logo_uri_conversions() { return g_logo_uri_conversions.load(std::memory_order_relaxed); }

}  // namespace mq::ticket
