// The sale's A4 document as HTML and as a PDF: shown by the page, answered
// in base64 (an authorised invoice's RIDE first) or opened in the viewer.

#include "commands/fiscal/ride/ride.hpp"
#include "commands/fiscal/sale_documents/operations.hpp"
#include "commands/printing/a4/a4.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/base64.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::sale_documents {
namespace {

namespace fs = std::filesystem;

// A4, 12 mm on every side, backgrounds printed.
constexpr a4::PdfPageSettings kSaleA4Page{8.267716535433072, 11.692913385826772, 0.4724409448818898, true};

// What render_sale_a4_pdf needs to choose between RIDE and A4, copied out so that the choice and
// the rendering run without the lock.
struct SaleRideState {
  std::optional<std::string> ride_pdf;
  std::string sri_state;
};

// Reads the state and the stored RIDE under one lock, so both describe the sale at the same
// moment. The guard ends with this function, before its caller renders anything.
Result<SaleRideState> read_sale_ride_state(db::Database& db, std::string_view sale_local_id) {
  auto guard = db.lock();
  auto& c = guard.conn();
  // COALESCE turns a NULL state into an empty text, which leaves an empty result with one meaning:
  // no such sale, or a deleted one. A sale with no state passes and later gets its A4 document.
  auto state = db::query_value<std::string>(
      c, "Error leyendo venta", "SELECT COALESCE(sri_state, '') FROM sales WHERE local_id = ?1 AND deleted_at IS NULL",
      sale_local_id);
  if (!state.ok()) return std::move(state).error();
  if (!*state) return Error{"Venta no encontrada"};
  auto ride = db::read_stored_document(c, "Error leyendo el RIDE", db::DocumentOwner::Sale, db::StoredDocument::Ride,
                                       sale_local_id);
  if (!ride.ok()) return std::move(ride).error();
  return SaleRideState{std::move(*ride), std::move(**state)};
}

// The RIDE of an authorised invoice, from the first source that has one.
std::optional<std::string> authorised_sale_ride(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                                std::string_view sale_local_id, const SaleRideState& state) {
  const auto renderer = ride::a4_engine_renderer(engine);
  // A weight-format RIDE wins even when a stored one exists, so this must stay ahead of the stored
  // copy.
  if (auto weight = ride::weight_ride_format_pdf(ctx, db, sale_local_id, renderer)) return weight;
  // A blank stored text counts as no RIDE; without the trim, a value of spaces would be answered
  // as an empty PDF.
  if (state.ride_pdf && !text::trim_unicode_space(*state.ride_pdf).empty()) {
    return ride_base64_payload(*state.ride_pdf);
  }
  auto stored = ride::store_sale_ride_pdf(ctx, db, sale_local_id, renderer);
  // A failure to make the RIDE is dropped on purpose of the fallback: the empty answer sends
  // render_sale_a4_pdf on to the A4 document instead of an error.
  if (stored.ok()) return std::move(stored).value();
  return std::nullopt;
}

}  // namespace

Result<std::string> build_sale_a4_html(const RequestCtx& ctx, db::Database& db, std::string sale_local_id) {
  auto guard = TRY(db.read());
  return sales::render_sale_a4_html(ctx, guard.conn(), sale_local_id);
}

Result<fs::path> render_sale_a4_pdf_file(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                         std::string_view sale_local_id) {
  std::string html;
  {
    // The guard lives only in this block. The HTML is copied out first, so the slow PDF rendering
    // below holds no connection.
    auto guard = TRY(db.read());
    html = TRY(sales::render_sale_a4_html(ctx, guard.conn(), sale_local_id));
  }
  const fs::path path = TRY(a4::temp_document_path("sale_" + std::string(sale_local_id), "pdf"));
  TRY(a4::render_html_to_pdf(engine, html, path, kSaleA4Page));
  return path;
}

Result<SaleA4Pdf> render_sale_a4_pdf(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                     std::string sale_local_id) {
  // The view check comes before any read, so a sale outside the user's view is refused before its
  // state or RIDE is loaded.
  TRY(sales::require_sale_in_view(ctx, db, sale_local_id));
  const SaleRideState state = TRY(read_sale_ride_state(db, sale_local_id));
  // Case does not matter: "AUTORIZADO" and "Autorizado" both match, while an empty state does not.
  if (text::ascii_lower(state.sri_state) == "autorizado") {
    if (auto ride = authorised_sale_ride(ctx, db, engine, sale_local_id, state)) {
      return SaleA4Pdf{std::move(*ride), true};
    }
  }
  const fs::path path = TRY(render_sale_a4_pdf_file(ctx, db, engine, sale_local_id));
  const std::string bytes = TRY(take_pdf_file(path, "No se pudo leer el PDF A4: "));
  return SaleA4Pdf{text::base64_encode(std::string_view(bytes)), false};
}

Result<std::string> render_sale_a4_pdf_base64(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                              std::string sale_local_id) {
  // Drops official_ride, so this caller cannot tell a RIDE from an A4 document; the LAN entry uses
  // render_sale_a4_pdf to keep the flag.
  SaleA4Pdf pdf = TRY(render_sale_a4_pdf(ctx, db, engine, std::move(sale_local_id)));
  return std::move(pdf.pdf_base64);
}

Result<std::string> take_pdf_file(const fs::path& path, std::string_view failure_prefix) {
  auto bytes = a4::read_rendered_pdf(path, failure_prefix);
  std::error_code ignored;
  // Runs whether or not the read succeeded, so a failed read leaves no file behind. The error code
  // overload keeps a failed removal from throwing or from hiding the result of the read.
  fs::remove(path, ignored);
  return bytes;
}

Result<std::string> save_and_open_sale_a4(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                          std::string sale_local_id) {
  const fs::path path = TRY(render_sale_a4_pdf_file(ctx, db, engine, sale_local_id));
  // The file is not removed here, unlike in take_pdf_file: the viewer reads it after this call
  // returns.
  TRY(a4::open_file_with_default_app(path));
  return std::string("PDF generado y abierto correctamente");
}

}  // namespace mq::sale_documents
