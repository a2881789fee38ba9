// The RIDE as a PDF: rendered from its HTML outside the database lock,
// answered in base64, kept with the sale's stored documents, and the weight
// format's fresh copy.

#include "commands/fiscal/ride/operations.hpp"
#include "commands/fiscal/ride/ride.hpp"
#include "commands/printing/a4/a4.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/text/base64.hpp"
#include "db/queries/stored_documents.hpp"
#include "db/weight_format.hpp"

namespace mq::ride {
namespace {

constexpr std::string_view kWeightRideLogTarget = "app_lib::commands::weight_a4_format";

// A fresh name in the private folder; the sale id is cleaned there, so it can
// never climb out of the folder or name another file.
Result<std::filesystem::path> ride_temp_pdf_path(std::string_view sale_local_id) {
  return a4::temp_document_path("ride_" + std::string(sale_local_id), "pdf");
}

// A renderer that ends well but leaves no PDF must not put garbage on the
// sale or in an e-mail.
Result<void> check_ride_pdf_bytes(std::string_view bytes) {
  if (bytes.size() < 5) return Error{"El motor de PDF terminó pero el archivo generado está vacío o no existe"};
  if (bytes.substr(0, 5) != "%PDF-") return Error{"El archivo generado no es un PDF válido"};
  return {};
}

}  // namespace

Result<std::string> generate_ride_pdf_base64(const RequestCtx& ctx, db::Database& db, std::string_view sale_local_id,
                                             const RidePdfRenderer& render) {
  std::string html;
  {
    auto guard = db.lock();
    auto read = guard.begin_read();
    if (!read.ok()) return Error{"Error de base de datos: " + read.error().message};
    html = TRY(build_ride_html(ctx, guard.conn(), sale_local_id));
  }
  const auto path = TRY(ride_temp_pdf_path(sale_local_id));
  TRY(render(html, path, RidePageSetup{}));
  auto bytes = a4::read_rendered_pdf(path, "No se pudo leer el PDF RIDE generado: ");
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (!bytes.ok()) return std::move(bytes).error();
  TRY(check_ride_pdf_bytes(*bytes));
  return text::base64_encode(std::string_view(*bytes));
}

Result<std::string> store_sale_ride_pdf(const RequestCtx& ctx, db::Database& db, std::string_view sale_local_id,
                                        const RidePdfRenderer& render) {
  auto pdf = TRY(generate_ride_pdf_base64(ctx, db, sale_local_id, render));
  auto guard = db.lock();
  TRY(db::write_stored_document(guard.conn(), "Error guardando RIDE", db::DocumentOwner::Sale,
                                db::StoredDocument::Ride, sale_local_id, pdf));
  return pdf;
}

std::optional<std::string> weight_ride_format_pdf(const RequestCtx& ctx, db::Database& db,
                                                  std::string_view sale_local_id, const RidePdfRenderer& render) {
  {
    auto guard = db.lock();
    if (!db::is_weight_format_enabled(ctx, guard.conn())) return std::nullopt;
  }
  auto pdf = generate_ride_pdf_base64(ctx, db, sale_local_id, render);
  if (!pdf.ok()) {
    log::warn(kWeightRideLogTarget, "RIDE formato peso no generado, se usa el guardado: {}", pdf.error().message);
    return std::nullopt;
  }
  return std::move(pdf).value();
}

RidePdfRenderer a4_engine_renderer(a4::A4Engine& engine) {
  return [&engine](const std::string& html, const std::filesystem::path& pdf_path, const RidePageSetup& page) {
    return a4::render_html_to_pdf(engine, html, pdf_path,
                                  platform::PdfPageSettings{page.width_in, page.height_in, page.margin_in,
                                                            page.print_backgrounds});
  };
}

}  // namespace mq::ride
