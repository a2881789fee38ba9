// The RIDE inside the unit: the values it shows (RideData, read from the
// local tables with their fallbacks), its A4 HTML layout with the
// access-key bar code, and the PDF made from it, answered in base64.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/fiscal/ride/ride.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::ride {

struct RideLine {
  std::string code;
  std::string description;
  double quantity = 0;
  double unit_price = 0;
  double discount = 0;
  double total = 0;
  double line_base = 0;  // weight format only
};

struct RidePayment {
  std::string name;
  double amount = 0;
};

// One rate's rows: "SUBTOTAL r%:" and, when it has one, "IVA r%:".
struct RideRateTotal {
  std::int64_t rate = 0;  // whole percent
  double subtotal = 0;
  std::optional<double> vat;
};

struct RideTotals {
  std::vector<RideRateTotal> rates;  // highest rate first, 0 % last
  double subtotal_without_taxes = 0;
  double total_discount = 0;
  double grand_total = 0;
};

struct RideData {
  std::string doc_type_label;
  std::string doc_number;
  std::string access_key;
  std::string authorization_number;
  std::string authorization_datetime;
  std::string environment_label;
  std::string emission_date;
  std::string issuer_name;
  std::string issuer_commercial_name;
  std::string issuer_ruc;
  std::string head_office_address;
  std::string branch_address;
  std::string accounting_obligation;
  std::optional<std::string> taxpayer_regime;
  std::optional<std::string> logo_url;
  std::string buyer_name;
  std::string buyer_id;
  std::string buyer_address;
  std::string buyer_phone;
  std::string buyer_email;
  std::string notes;
  bool weight_format = false;
  std::vector<RideLine> lines;
  std::vector<RidePayment> payments;
  RideTotals totals;
};

// Reads the sale's RIDE values on the caller's connection (reads only).
// The rows per rate are the invoice's tax groups of the sale's lines; a sale
// without lines, or with lines the invoice would refuse, keeps the stored
// accounting buckets or, without them, its whole subtotal at 15 % or 0 %.
// Errors: "Venta no encontrada" (no live sale), "Error leyendo la venta del
// RIDE: …" (a sale column of the wrong kind), "Error preparando detalles: …", "Error leyendo detalles: …"
// (also an engine failure while the groups are read), and the database
// failures of the buyer, issuer, company and payment reads with their
// context. A missing row or an unreadable value of those takes its fallback.
Result<RideData> load_ride_data(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id);

// The A4 document of the RIDE; every stored text is escaped.
std::string render_ride_html(const RideData& data);

// load_ride_data, then render_ride_html.
Result<std::string> build_ride_html(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id);

// Code 128 (set C, a final digit through set B) of the key's digits as an
// inline SVG with a quiet zone of 10 modules each side; empty without digits.
std::string code128_svg(std::string_view access_key);

// Renders the sale's RIDE and answers the PDF in base64. The database is
// held only while the HTML is built. A file that does not begin with
// "%PDF-" is refused. Errors: those of build_ride_html and the renderer,
// "No se pudo leer el PDF RIDE generado: …", "El motor de PDF terminó pero
// el archivo generado está vacío o no existe", "El archivo generado no es un
// PDF válido", "No se pudo resolver la carpeta temporal: …".
Result<std::string> generate_ride_pdf_base64(const RequestCtx& ctx, db::Database& db, std::string_view sale_local_id,
                                             const RidePdfRenderer& render);

}  // namespace mq::ride
