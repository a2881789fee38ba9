// The RIDE, the printable form of an authorised invoice or credit note: what
// other units call to have its PDF made (through a renderer they pass in),
// kept on the sale or made afresh for the weight format, and the refusals of
// its download from the cloud (cloud_download.hpp).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/fiscal/ride/cloud_download.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db { class Database; }

namespace mq::a4 {
class A4Engine;
}

namespace mq::ride {

// The RIDE's page: A4 with 8 mm margins, backgrounds printed.
struct RidePageSetup {
  double width_in = 210.0 / 25.4;
  double height_in = 297.0 / 25.4;
  double margin_in = 8.0 / 25.4;
  bool print_backgrounds = true;
};

// Turns A4 HTML into a PDF file at the given path, or answers the engine's
// error text. The A4 engine is plugged in here; tests pass a fake.
using RidePdfRenderer =
    std::function<Result<void>(const std::string& html, const std::filesystem::path& pdf_path,
                               const RidePageSetup& page)>;

// generate_ride_pdf_base64, then the result replaces the sale's stored RIDE.
// A failed store fails the call ("Error guardando RIDE: …"); a sale gone
// meanwhile stores nothing and still answers the PDF.
Result<std::string> store_sale_ride_pdf(const RequestCtx& ctx, db::Database& db, std::string_view sale_local_id,
                                        const RidePdfRenderer& render);

// When the request's company uses the weight format, a freshly rendered
// RIDE (which takes precedence over the stored one); otherwise, or when it
// cannot be made (logged as a warning), nothing.
std::optional<std::string> weight_ride_format_pdf(const RequestCtx& ctx, db::Database& db,
                                                  std::string_view sale_local_id, const RidePdfRenderer& render);

// The program's A4 engine as the RIDE's renderer.
RidePdfRenderer a4_engine_renderer(a4::A4Engine& engine);

}  // namespace mq::ride
