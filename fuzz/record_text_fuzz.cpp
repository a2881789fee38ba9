// Arbitrary bytes to the text decoder of a nested record. Every input must
// end as a record or as one message with its position; a decoded record must
// encode to a text that decodes back to the same text; and whatever the text
// road reads as a free value, parse must read alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "support/fuzz_support.hpp"

namespace fuzz {

using mq::json::field;
using mq::json::Json;
using mq::json::Presence;
using mq::json::record_fields;

struct Extra {
  std::string name;
  double price = 0;
  std::optional<std::int64_t> ref;
};
constexpr auto json_record(const Extra*) {
  return record_fields<Extra>("Extra", field("name", &Extra::name), field("price", &Extra::price),
                              field("ref", &Extra::ref, Presence::OptionalDefaulted).as_lenient());
}

struct Line {
  std::optional<std::string> note;
  std::string sku;
  double quantity = 0;
  std::int32_t copies = 0;
  std::uint8_t priority = 0;
  std::vector<Extra> extras;
  std::vector<std::pair<std::string, double>> keep;
  bool voided = false;
};
constexpr auto json_record(const Line*) {
  return record_fields<Line>("Line", field("note", &Line::note, Presence::OptionalDefaulted),
                             field("sku", &Line::sku).alias("SKU"), field("quantity", &Line::quantity),
                             field("copies", &Line::copies).or_default(1), field("priority", &Line::priority),
                             field("extras", &Line::extras, Presence::Defaulted),
                             field("keep", &Line::keep, Presence::Defaulted),
                             field("voided", &Line::voided, Presence::Defaulted).as_lenient());
}

struct Request {
  std::string local_id;
  std::int64_t warehouse_id = 0;
  std::uint32_t sequence = 0;
  std::int32_t pin = 0;
  std::optional<double> rate;
  std::vector<Line> lines;
  Json extra;
  std::optional<Json> meta;
  std::vector<std::string> tags;
  bool paid = false;
};
constexpr auto json_record(const Request*) {
  return record_fields<Request>(
      "Request", field("local_id", &Request::local_id).alias("localId"),
      field("warehouse_id", &Request::warehouse_id).as_lenient(), field("sequence", &Request::sequence),
      field("pin", &Request::pin).as_lenient(), field("rate", &Request::rate).as_lenient(),
      field("lines", &Request::lines), field("extra", &Request::extra), field("meta", &Request::meta),
      field("tags", &Request::tags, Presence::Defaulted), field("paid", &Request::paid, Presence::Defaulted));
}

struct Args {
  Request request;
  std::optional<std::int64_t> box_id;
};
constexpr auto json_record(const Args*) {
  return record_fields<Args>("Args", field("request", &Args::request), field("boxId", &Args::box_id));
}

void require(bool condition) {
  if (!condition) std::abort();
}

// A failure is one message ending with its place in the text.
void check_failure(const mq::Error& error) {
  const std::string& message = error.message;
  require(error.kind == mq::ErrorKind::InvalidArgs);
  const auto at = message.rfind(" at line ");
  require(at != std::string::npos && at > 0);
  require(message.find(" column ", at) != std::string::npos);
  require(message.find('\n') == std::string::npos);
}

}  // namespace fuzz

MQ_FUZZ_TARGET(record_text_fuzz) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto args = mq::json::decode_text<fuzz::Args>(text);
  if (args.ok()) {
    const std::string written = mq::json::encode_text(*args);
    auto again = mq::json::decode_text<fuzz::Args>(written);
    fuzz::require(again.ok());
    fuzz::require(mq::json::encode_text(*again) == written);
  } else {
    fuzz::check_failure(args.error());
  }

  // parse skips a leading byte order mark; the text road does not.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return 0;
  auto free = mq::json::decode_text<mq::json::Json>(text);
  auto parsed = mq::json::parse(text);
  fuzz::require(free.ok() == parsed.ok());
  if (free.ok()) {
    fuzz::require(mq::json::write_text(*free) == mq::json::write_text(*parsed));
  } else {
    fuzz::check_failure(free.error());
  }
  return 0;
}
