// Inside the unit: the checks both jobs pass, the station and printer
// look-ups, the two layouts and the commands.
//
// The cash-desk printer is exactly one mapping (two are refused as
// ambiguous), and its queue must exist under exactly the stored name: a near
// match would print a bill on the wrong printer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/restaurant/remote_prebill/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"
#include "escpos/builder.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db
namespace mq::platform {
class PrinterPort;
}

namespace mq::remote_prebill {

enum class RemoteDocument { Prebill, Receipt };

// True when some line breaks its bounds: a blank name or one over 1000
// bytes, a quantity outside 0.000001..999999, a price or total outside
// 0..999999999.99.
bool has_invalid_prebill_item(const std::vector<PrebillItem>& items);
// The receipt's own bounds: payments, change, document number, identity
// number and access key.
bool receipt_fields_valid(const ReceiptTicket& ticket);
// Every bound both documents share, with the document's own type.
bool remote_request_valid(const RemoteTicketRequest<PrebillTicket>& request, RemoteDocument document);
bool remote_request_valid(const RemoteTicketRequest<ReceiptTicket>& request, RemoteDocument document);

// Whether the signed-in company owns the warehouse and this device is its
// active print station under that device id (ASCII case ignored).
Result<bool> validate_print_station(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id,
                                    std::string_view device_id);

struct RemoteCashPrinter {
  std::string name;  // as stored
  escpos::PrintGeometry geometry;
};
// At most two cash-desk mappings of the company for that printer name (case
// and outer spaces ignored), warehouse and logical printer.
Result<std::vector<RemoteCashPrinter>> resolve_remote_cash_printer(db::Conn& c, std::int64_t empresa_id,
                                                                   std::int64_t warehouse_id,
                                                                   std::string_view printer_id,
                                                                   std::optional<std::int64_t> logical_printer_id);

// The text without C0 controls, DEL and C1 controls.
std::string strip_control_chars(std::string_view text);
// Six decimals at most, trailing zeros and point removed: 1, 0.5, 2.125.
std::string quantity_text(double quantity);

std::vector<std::uint8_t> render_remote_prebill(const PrebillTicket& ticket, const escpos::PrintGeometry& geometry,
                                                escpos::PrintCharset charset);
std::vector<std::uint8_t> render_remote_receipt(const ReceiptTicket& ticket, const escpos::PrintGeometry& geometry,
                                                escpos::PrintCharset charset);

// null once the printer took the job, else the sentence the page shows.
Result<void> print_remote_prebill(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                                  RemotePrebillRequest request);
Result<void> print_remote_receipt(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                                  RemoteReceiptRequest request);

}  // namespace mq::remote_prebill
