// The serial scale's frame rules and the unit's command operations: its
// settings row, the port test, connecting and disconnecting the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalog/scale/records.hpp"
#include "commands/catalog/scale/scale.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"
#include "platform/serial.hpp"
#include "startup/shared_states.hpp"

namespace mq::db { class Database; }

namespace mq::scale {

// --- Frames: every byte up to and including 0x03 is one frame.

// The reading of one frame; none when it has no unit ("LB", "lb", "KG", "kg",
// pounds first) or no plain number right before the unit.
std::optional<ScaleReading> parse_scale_weight(std::string_view frame);

// Cuts the stream into frames. With a cap, unterminated bytes beyond it are
// thrown away (the reader's guard against a line that never ends a frame).
class FrameBuffer {
 public:
  explicit FrameBuffer(std::optional<std::size_t> cap = std::nullopt) : m_cap(cap) {}
  // Adds the bytes of one read and answers the frames it completed, in order.
  std::vector<std::string> take_frames(std::string_view bytes);
  std::size_t pending() const { return m_buffer.size(); }

 private:
  std::string m_buffer;
  std::optional<std::size_t> m_cap;
};
inline constexpr std::size_t kReaderBufferCap = 4096;
inline constexpr std::size_t kScaleReadMaxBytes = 256;

// The page's port arguments as the port opens with them. The test opens 5
// and 6 data bits as 8, as it always has.
enum class PortUse { Connect, Test };
platform::SerialSettings scale_port_settings(PortUse use, std::int64_t baud_rate, std::int64_t data_bits,
                                             std::int64_t stop_bits, std::string_view parity);

// --- Commands.

Result<std::vector<std::string>> list_scale_ports(const RequestCtx& ctx, ScaleStation& station);
Result<ScaleSettings> get_scale_settings(const RequestCtx& ctx, db::Database& db);
Result<void> save_scale_settings(const RequestCtx& ctx, db::Database& db, ScaleSettings settings);
Result<ScaleDiagnostics> test_scale_connection(const RequestCtx& ctx, ScaleStation& station, const std::string& port,
                                               std::int64_t baud_rate, std::int64_t data_bits,
                                               std::int64_t stop_bits, const std::string& parity);
Result<void> connect_scale(const RequestCtx& ctx, ScaleState& state, ScaleStation& station, db::Database& db,
                           const std::string& port, std::int64_t baud_rate, std::int64_t data_bits,
                           std::int64_t stop_bits, const std::string& parity);
Result<void> disconnect_scale(const RequestCtx& ctx, ScaleState& state, ScaleStation& station);

}  // namespace mq::scale
