// The customer's receipt of one sale: everything it shows, read once with
// every fallback applied (SaleTicketData), and its ESC/POS layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "escpos/builder.hpp"

namespace mq::db {
class Guard;
}

namespace mq::ticket {

struct SaleTicketLine {
  std::string name;
  std::optional<std::string> unit_name;
  std::optional<std::string> promotion_name;
  double quantity = 0;
  double unit_price = 0;
  double total_price = 0;
  bool is_child = false;
};

struct SaleTicketTax {
  double rate = 0;
  double amount = 0;
};

struct SaleTicketPayment {
  std::string method_name;
  double amount = 0;
  double change_amount = 0;
};

struct SaleTicketData {
  std::string company_name;
  std::string company_ruc;
  std::string company_phone;
  std::string company_address;
  std::string company_email;
  std::string sale_number;
  std::string date;
  std::string environment;
  std::string access_key;
  std::string sri_state;
  std::string client_name;
  std::string client_dni;
  std::string client_address;
  std::string client_email;
  std::string seller_name;
  std::vector<SaleTicketLine> lines;
  std::vector<SaleTicketTax> taxes;
  std::vector<SaleTicketPayment> payments;
  std::string notes;
  std::string note_customer;
  int decimals = 2;
  bool mostrar_nombre_comercial = true;
  bool mostrar_ruc = true;
  bool mostrar_numero_venta = true;
  bool mostrar_metodos_pago = true;
  bool show_customer = true;
  bool show_discount = true;
  bool show_address = true;
  bool show_email = false;
  bool show_phone = true;
  bool show_seller = false;
  bool show_savings = false;
  bool show_note = false;
  bool show_message = false;
  bool mostrar_logo = false;
  std::optional<std::vector<std::uint8_t>> logo_bytes;
  std::optional<std::string> logo_src;
  double discount = 0;
  double grand_total = 0;
  double paid_amount = 0;
  double retention_amount = 0;
  double savings = 0;
  bool is_invoice = false;
};

// One line's place in the parent and child grouping.
struct TicketLineLink {
  std::optional<std::int64_t> remote_id;
  std::optional<std::int64_t> parent_remote_id;
};

struct TicketLineGroup {
  std::size_t top = 0;
  std::vector<std::size_t> children;
};

// A line is a child when another line without a parent has its parent's
// remote id (the first such line); one level only.
std::vector<TicketLineGroup> collect_ticket_lines(const std::vector<TicketLineLink>& links);
// The links with each line's parent link dropped unless the first line
// with the parent's id has an amount above 0 (one amount per line).
std::vector<TicketLineLink> collect_order_links(const std::vector<TicketLineLink>& links,
                                               const std::vector<double>& amounts);
// The grouping of the links collect_order_links keeps.
std::vector<TicketLineGroup> collect_ticket_lines_with_quantities(const std::vector<TicketLineLink>& links,
                                                                  const std::vector<double>& quantities);

// Reads the sale under the caller's lock. A sale with neither a document
// number nor a usable reference receives the next sale reference, stored in
// the same savepoint as its allocation (nothing is kept when the store
// fails), and only while the sale still has none: a number another writer
// stored first is the ticket's, and the sequence is left as it was.
// Errors: "Venta no encontrada", "Error preparando detalle: …", "Error
// consultando detalle: …"; every other read falls back.
Result<SaleTicketData> load_sale_ticket_data(db::Guard& guard, std::string_view sale_local_id);

// The receipt as ESC/POS for the geometry, in the current character set.
std::vector<std::uint8_t> render_sale_ticket_escpos(const SaleTicketData& data, const escpos::PrintGeometry& geometry);

// The receipt as a self-contained HTML page; every stored text is escaped.
std::string render_sale_ticket_html(const SaleTicketData& data);
// "&", "<" and ">" as entities, quotes kept: the ticket page's text escaping.
std::string html_escape_text(std::string_view s);

std::uint64_t for_test_logo_uri_conversions();

}  // namespace mq::ticket
