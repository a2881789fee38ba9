/*
 * Checks how raw serial text becomes weights and how the page's port arguments become serial
 * settings, without opening a port. A FrameBuffer collects reads and cuts them after each ETX byte
 * (\x03); parse_scale_weight then turns one such frame into grams, unit and a stable mark, or into
 * nothing. The buffer keeps its unfinished tail between calls, so the order of the reads matters
 * in its tests.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/catalog/scale/operations.hpp"

namespace mq::scale {
namespace {

// One frame and the reading expected from it. The unit and the stable mark count only when grams
// is set.
struct WeightCase {
  const char* label;
  std::string frame;
  std::optional<std::int64_t> grams;  // none: no reading
  const char* unit;
  bool stable;
};

// Grams are rounded to whole numbers: 2.5 lb is 1133.98 g and gives 1134, 2 lb is 907.18 g and
// gives 907, and 0.0625 kg is 62.5 g and gives 63. The pound mark is tried first, so "1 kg 2 lb"
// is read as 2 lb. A malformed number or a minus sign gives no reading at all, not a zero.
TEST(ScaleFrames, ParseScaleWeightReadsTheNumberBeforeTheUnit) {
  // The literal "\x02" "0.750KG\x03" is split because a hex escape takes in every hex digit that
  // follows it; joined, the 0 would become part of the escape.
  const WeightCase cases[] = {
      {"kilograms, unstable", "ST,GS  1.250 kg\x03", 1250, "kg", false},
      {"pounds, stable", "\n 2.5lb\r\nS00\r\x03", 1134, "lb", true},
      {"stable mark before the number", "S00 1.250kg\x03", 1250, "kg", true},
      {"upper-case unit", "\x02" "0.750KG\x03", 750, "kg", false},
      {"pounds win over kilograms", "1 kg 2 lb\x03", 907, "lb", false},
      {"half a gram rounds away from zero", "0.0625kg\x03", 63, "kg", false},
      {"no-break space before the unit", "3\xC2\xA0kg\x03", 3000, "kg", false},
      {"leading point", ".5kg\x03", 500, "kg", false},
      {"beyond 64 bits saturates", "99999999999999999999kg\x03", INT64_MAX, "kg", false},
      {"mixed-case unit is no unit", "1.250 Kg\x03", std::nullopt, "", false},
      {"no digits before the unit", "ST kg\x03", std::nullopt, "", false},
      {"lone point", ". kg\x03", std::nullopt, "", false},
      {"two points", "1.2.3 kg\x03", std::nullopt, "", false},
      {"no unit", "1.250\x03", std::nullopt, "", false},
      {"negative weight", "ST,GS -1.250 kg\x03", std::nullopt, "", false},
      {"invalid UTF-8", "1.5 kg \xFF\x03", std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto reading = parse_scale_weight(c.frame);
    // Both sides must agree on whether there is a reading before either is dereferenced. When both
    // are empty, the case is over.
    ASSERT_EQ(reading.has_value(), c.grams.has_value());
    if (!reading) continue;
    EXPECT_EQ(reading->grams, *c.grams);
    EXPECT_EQ(reading->unit, c.unit);
    EXPECT_EQ(reading->stable, c.stable);
  }
}

// The first read holds no ETX, so it yields nothing and waits; the second completes it to "\x02
// 1.250 kg\x03". Frames keep their STX and ETX bytes.
TEST(ScaleFrames, BufferCutsFramesAtEtxAcrossReads) {
  FrameBuffer buffer;
  EXPECT_TRUE(buffer.take_frames("\x02 1.2").empty());
  EXPECT_EQ(buffer.take_frames("50 kg\x03\x02 2 kg\x03 3"),
            (std::vector<std::string>{"\x02 1.250 kg\x03", "\x02 2 kg\x03"}));
  EXPECT_EQ(buffer.pending(), 2u);  // " 3" waits for its end
  // The first ETX closes the waiting " 3" and the second closes a frame with nothing before it.
  // The buffer hands out such an empty frame as well and leaves judging it to the parser.
  EXPECT_EQ(buffer.take_frames("\x03\x03"), (std::vector<std::string>{" 3\x03", "\x03"}));
  EXPECT_EQ(buffer.pending(), 0u);
}

TEST(ScaleFrames, OnlyTheCappedBufferDiscardsALineWithoutEnd) {
  // Exactly the cap is still allowed. One byte more empties the capped buffer, including the byte
  // just added, while the uncapped one goes on growing.
  const std::string at_cap(kReaderBufferCap, 'x');
  FrameBuffer capped(kReaderBufferCap);
  FrameBuffer uncapped;
  for (auto* buffer : {&capped, &uncapped}) {
    EXPECT_TRUE(buffer->take_frames(at_cap).empty());
    EXPECT_EQ(buffer->pending(), kReaderBufferCap);  // 4096 bytes are kept
  }
  capped.take_frames("y");
  uncapped.take_frames("y");
  EXPECT_EQ(capped.pending(), 0u);
  EXPECT_EQ(uncapped.pending(), kReaderBufferCap + 1);
  // A frame ending in the read that passes the cap is kept, its tail too.
  FrameBuffer ending(kReaderBufferCap);
  // The read brings the cap plus three bytes, yet nothing is lost: the frame is cut out first, and
  // only the two bytes left over are held against the cap.
  const auto frames = ending.take_frames(std::string(kReaderBufferCap, 'x') + "\x03" + "zz");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), kReaderBufferCap + 1);
  EXPECT_EQ(ending.pending(), 2u);
}

// Values a port cannot use fall back instead of failing: unknown parity to none, stop bits other
// than 2 to one, and 9 data bits to 8. The use matters for 6 data bits, which a connection keeps
// and a port test opens as 8.
TEST(ScaleFrames, PortSettingsFromThePageArguments) {
  using platform::SerialParity;
  struct Case {
    const char* label;
    PortUse use;
    std::int64_t baud, data_bits, stop_bits;
    const char* parity;
    std::uint32_t want_baud;
    int want_data, want_stop;
    SerialParity want_parity;
  };
  const Case cases[] = {
      {"connect keeps 6 data bits", PortUse::Connect, 9600, 6, 1, "none", 9600, 6, 1, SerialParity::None},
      {"test opens 6 data bits as 8", PortUse::Test, 9600, 6, 1, "none", 9600, 8, 1, SerialParity::None},
      {"connect keeps 5", PortUse::Connect, 9600, 5, 1, "none", 9600, 5, 1, SerialParity::None},
      {"test keeps 7", PortUse::Test, 9600, 7, 1, "none", 9600, 7, 1, SerialParity::None},
      {"9 data bits open as 8", PortUse::Connect, 9600, 9, 1, "none", 9600, 8, 1, SerialParity::None},
      {"two stop bits", PortUse::Connect, 4800, 8, 2, "even", 4800, 8, 2, SerialParity::Even},
      {"stop bits 0 open with one", PortUse::Connect, 9600, 8, 0, "odd", 9600, 8, 1, SerialParity::Odd},
      {"stop bits 3 open with one", PortUse::Test, 9600, 8, 3, "ODD", 9600, 8, 1, SerialParity::Odd},
      {"capital EVEN", PortUse::Test, 9600, 8, 1, "EVEN", 9600, 8, 1, SerialParity::Even},
      {"other words give none", PortUse::Connect, 9600, 8, 1, "mark", 9600, 8, 1, SerialParity::None},
      {"baud taken as 32 bits", PortUse::Connect, 4294976896, 8, 1, "", 9600, 8, 1, SerialParity::None},
  };
  // The last row shows the narrowing of the baud rate: 4294976896 is 2^32 + 9600, so its low 32
  // bits are 9600.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto s = scale_port_settings(c.use, c.baud, c.data_bits, c.stop_bits, c.parity);
    EXPECT_EQ(s.baud_rate, c.want_baud);
    EXPECT_EQ(s.data_bits, c.want_data);
    EXPECT_EQ(s.stop_bits, c.want_stop);
    EXPECT_EQ(s.parity, c.want_parity);
  }
}

}  // namespace
}  // namespace mq::scale
