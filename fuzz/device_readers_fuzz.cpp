// Outside input read off devices and files and the documents handed on by
// the cloud: the scale's serial stream cut into frames and read as weights,
// a downloaded SRI document put into UTF-8 by its declared character set, a
// stored RIDE's payload, a work order photo's form and the machine
// identifier file. Each is read whole or refused, never into something the
// input does not hold. The first byte chooses.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "commands/catalog/scale/operations.hpp"
#include "commands/fiscal/sale_documents/operations.hpp"
#include "commands/selling/workshop/operations.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "platform/machine_id.hpp"
#include "support/fuzz_support.hpp"

namespace mq::fuzz {
namespace {

// The stream in pieces of the sizes its first byte gives: every frame ends
// at its first 0x03, what waits stays under the reader's cap, and a weight
// is a whole number of grams of a known unit.
void check_scale_stream(std::string_view input) {
  if (input.empty()) return;
  const std::size_t piece = 1 + static_cast<unsigned char>(input.front()) % 64;
  input.remove_prefix(1);
  scale::FrameBuffer frames(scale::kReaderBufferCap);
  while (!input.empty()) {
    const std::string_view read = input.substr(0, piece);
    input.remove_prefix(read.size());
    for (const std::string& frame : frames.take_frames(read)) {
      require(!frame.empty() && frame.back() == '\x03' && frame.find('\x03') == frame.size() - 1,
              "a frame does not end at its first 0x03");
      const auto reading = scale::parse_scale_weight(frame);
      if (!reading) continue;
      require(reading->unit == "kg" || reading->unit == "lb", "a weight is read in another unit");
      require(reading->grams >= 0, "a weight below zero is read");
      require(text::is_utf8(frame), "a weight is read from a frame that is not text");
    }
    require(frames.pending() <= scale::kReaderBufferCap, "the frame reader keeps more than its cap");
  }
}

// A content type on the first line, then the body: the text answered is
// UTF-8, the body itself when it declares UTF-8; a refusal says why.
void check_sri_document(std::string_view input) {
  const std::size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos) return;
  cloud::HttpResponse answer;
  answer.status = 200;
  answer.headers.push_back({"content-type", std::string(input.substr(0, line_end))});
  answer.body = std::string(input.substr(line_end + 1));
  const auto text = sale_documents::sri_document_text(answer);
  if (!text.ok()) {
    require(text.error().message.starts_with("Error leyendo el XML: "), "an SRI document is refused otherwise");
    return;
  }
  require(text::is_utf8(*text), "an SRI document is answered in something other than UTF-8");
}

// The payload is part of what was stored, without blanks around it.
void check_ride_payload(std::string_view stored) {
  const std::string payload = sale_documents::ride_base64_payload(stored);
  require(stored.find(payload) != std::string_view::npos, "a RIDE payload is not part of what was stored");
  require(text::trim_unicode_space(payload) == payload, "a RIDE payload keeps blanks around it");
}

// An accepted photo is a base64 image data URL, nothing more.
void check_photo_form(std::string_view text) {
  if (!workshop::is_image_data_url_form(text)) return;
  require(text.starts_with("data:image/"), "a photo without the image prefix is taken");
  const std::size_t marker = text.find(";base64,");
  require(marker != std::string_view::npos, "a photo without base64 is taken");
  const std::string_view payload = text.substr(marker + 8);
  require(payload.find_first_of(" \t\r\n\"<>;,") == std::string_view::npos, "a photo's payload holds other text");
}

// The file's first bytes, no more than the reader's bound.
void check_machine_id_file(std::string_view bytes) {
  const std::filesystem::path file = scratch_folder() / "machine-id";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const auto text = platform::read_machine_id_file(file);
  require(text.has_value(), "a machine identifier file that is there is not read");
  require(text->size() <= platform::kMachineIdReadBytes && bytes.starts_with(*text) &&
              text->size() == std::min(bytes.size(), platform::kMachineIdReadBytes),
          "the machine identifier is read as other bytes");
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET(device_readers_fuzz) {
  using namespace mq::fuzz;
  const Choice choice = choose(as_text(data, size), 5);
  if (choice.which == 0) check_scale_stream(choice.rest);
  if (choice.which == 1) check_sri_document(choice.rest);
  if (choice.which == 2) check_ride_payload(choice.rest);
  if (choice.which == 3) check_photo_form(choice.rest);
  if (choice.which == 4) check_machine_id_file(choice.rest);
  return 0;
}
