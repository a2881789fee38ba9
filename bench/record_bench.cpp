// Cost of the record framework on a 200-line sale request: decoding its text
// into the record and writing the record back as text, against nlohmann's own
// parse and dump of the same text. Ratios to print:
//   BM_SaleRequestDecodeText / BM_SaleRequestNlohmannParse
//   BM_SaleRequestEncodeText / BM_SaleRequestNlohmannDump
// and, for the road through a parsed value (command and LAN arguments):
//   BM_SaleRequestDecodeValue / BM_SaleRequestNlohmannParse
//   BM_SaleRequestEncodeValue / BM_SaleRequestNlohmannDump
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"

namespace {

using mq::json::field;
using mq::json::Presence;
using mq::json::record_fields;

// The members mix optionals, integers of two widths, doubles, a bool and a list, so one line takes
// the framework through its different kinds of field.
struct BenchLine {
  std::optional<std::string> detail_local_id;
  std::int64_t product_id = 0;
  std::string product_name;
  std::optional<std::string> lot_local_id;
  double quantity = 0;
  double unit_price = 0;
  double discount = 0;
  double tax_rate = 0;
  double subtotal = 0;
  double total = 0;
  std::int64_t unit_id = 0;
  std::int32_t position = 0;
  bool is_service = false;
  std::optional<std::string> note;
  std::vector<std::string> serials;
};
// The unnamed pointer is never read; its type alone picks the overload for a record. The return
// type is deduced from the body, so this has to be defined before code that uses it. A member
// added to the struct stays out of the record until it gets a field here.
constexpr auto json_record(const BenchLine*) {
  return record_fields<BenchLine>(
      "BenchLine", field("detail_local_id", &BenchLine::detail_local_id, Presence::OptionalDefaulted),
      field("product_id", &BenchLine::product_id), field("product_name", &BenchLine::product_name),
      field("lot_local_id", &BenchLine::lot_local_id), field("quantity", &BenchLine::quantity),
      field("unit_price", &BenchLine::unit_price), field("discount", &BenchLine::discount).or_default(0.0),
      field("tax_rate", &BenchLine::tax_rate), field("subtotal", &BenchLine::subtotal),
      field("total", &BenchLine::total), field("unit_id", &BenchLine::unit_id),
      field("position", &BenchLine::position), field("is_service", &BenchLine::is_service, Presence::Defaulted),
      field("note", &BenchLine::note), field("serials", &BenchLine::serials, Presence::Defaulted));
}

struct BenchPayment {
  std::int64_t payment_method_id = 0;
  double amount = 0;
  std::optional<std::string> reference;
};
constexpr auto json_record(const BenchPayment*) {
  return record_fields<BenchPayment>("BenchPayment", field("payment_method_id", &BenchPayment::payment_method_id),
                                     field("amount", &BenchPayment::amount),
                                     field("reference", &BenchPayment::reference));
}

struct BenchSale {
  std::string local_id;
  std::int64_t warehouse_id = 0;
  std::optional<std::string> client_local_id;
  std::string receipt_type;
  double subtotal = 0;
  double tax = 0;
  double total = 0;
  std::optional<std::string> note;
  std::string device_id;
  std::vector<BenchLine> details;
  std::vector<BenchPayment> payments;
};
// details and payments are lists of records that have their own json_record overloads above, so
// one call on the sale covers the nested objects as well.
constexpr auto json_record(const BenchSale*) {
  return record_fields<BenchSale>(
      "BenchSale", field("local_id", &BenchSale::local_id), field("warehouse_id", &BenchSale::warehouse_id),
      field("client_local_id", &BenchSale::client_local_id), field("receipt_type", &BenchSale::receipt_type),
      field("subtotal", &BenchSale::subtotal), field("tax", &BenchSale::tax), field("total", &BenchSale::total),
      field("note", &BenchSale::note), field("device_id", &BenchSale::device_id),
      field("details", &BenchSale::details), field("payments", &BenchSale::payments));
}

// Values depend on the loop index alone, so each call builds an equal sale and the encoding
// benchmarks write the same content the decoding ones read.
BenchSale make_sale() {
  BenchSale sale;
  sale.local_id = "6f1c2a0e-8d4b-4f7a-9c3e-2b1d0a9f8e7d";
  sale.warehouse_id = 12;
  sale.client_local_id = "0b7e9c1d-2a3f-4e5d-8c6b-7a9f0e1d2c3b";
  sale.receipt_type = "factura";
  sale.device_id = "desk-01";
  for (int i = 0; i < 200; ++i) {
    BenchLine line;
    line.detail_local_id = "d-" + std::to_string(i);
    line.product_id = 100000 + i * 37;
    // The two hex escapes are the UTF-8 bytes of an accented u; the second ends at the m because m
    // is no hex digit, while a letter from a to f there would be taken into it. The quotes have to
    // be escaped in JSON, so each name also exercises that path.
    line.product_name = "Producto n\xc3\xbamero " + std::to_string(i) + " \"oferta\"";
    if (i % 3 == 0) line.lot_local_id = "lot-" + std::to_string(i);
    line.quantity = 1 + i % 7 + 0.25 * (i % 4);
    line.unit_price = 0.99 + i * 1.13;
    line.discount = (i % 5) * 0.1;
    line.tax_rate = i % 2 ? 15.0 : 0.0;
    line.subtotal = line.quantity * line.unit_price - line.discount;
    line.total = line.subtotal * (1 + line.tax_rate / 100);
    line.unit_id = 3;
    line.position = i;
    line.is_service = i % 11 == 0;
    if (i % 4 == 0) line.note = "sin cebolla";
    if (i % 10 == 0) line.serials = {"SN-" + std::to_string(i), "SN-" + std::to_string(i + 1)};
    sale.subtotal += line.subtotal;
    sale.total += line.total;
    sale.details.push_back(std::move(line));
  }
  // Tax is taken as the difference, so it agrees with the summed lines without a sum of its own.
  sale.tax = sale.total - sale.subtotal;
  // The second payment is whatever the first 100 leaves, so the two add up to the sale's total.
  sale.payments = {{1, 100.0, std::nullopt}, {4, sale.total - 100.0, "TX-9981"}};
  return sale;
}

// Built at the first call and kept until exit, so the reference stays valid. The benchmarks call
// it before their loops, which keeps the encoding out of the timing.
const std::string& sale_text() {
  static const std::string text = mq::json::encode_text(make_sale());
  return text;
}

void BM_SaleRequestNlohmannParse(benchmark::State& state) {
  const std::string& text = sale_text();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  // Bytes over all iterations let the library print a throughput next to the time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SaleRequestNlohmannParse);

void BM_SaleRequestDecodeText(benchmark::State& state) {
  const std::string& text = sale_text();
  for (auto _ : state) {
    // Goes from text to record in one call, so the result compares with a parse that leaves the
    // data in a generic value.
    auto sale = mq::json::decode_text<BenchSale>(text);
    if (!sale.ok()) state.SkipWithError(sale.error().message.c_str());
    benchmark::DoNotOptimize(sale);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SaleRequestDecodeText);

void BM_SaleRequestDecodeValue(benchmark::State& state) {
  const std::string& text = sale_text();
  for (auto _ : state) {
    // The parsed value is made and dropped in each pass, so building and freeing it count along
    // with the decoding.
    auto value = mq::json::parse(text);
    auto sale = mq::json::decode<BenchSale>(*value);
    if (!sale.ok()) state.SkipWithError(sale.error().message.c_str());
    benchmark::DoNotOptimize(sale);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SaleRequestDecodeValue);

void BM_SaleRequestNlohmannDump(benchmark::State& state) {
  // Parsed once before the loop, so dump alone is timed. nlohmann's default object keeps its keys
  // sorted, so this text can order them differently from the record's.
  const auto value = nlohmann::json::parse(sale_text());
  for (auto _ : state) {
    std::string text = value.dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SaleRequestNlohmannDump);

void BM_SaleRequestEncodeText(benchmark::State& state) {
  const BenchSale sale = make_sale();
  for (auto _ : state) {
    // A new string in each pass, as in the dump benchmark, so both pay for its allocation.
    std::string text = mq::json::encode_text(sale);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SaleRequestEncodeText);

void BM_SaleRequestEncodeValue(benchmark::State& state) {
  const BenchSale sale = make_sale();
  for (auto _ : state) {
    // Both steps are timed: building the value from the record, then writing that value as text.
    std::string text = mq::json::write_value(mq::json::encode(sale));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SaleRequestEncodeValue);

}  // namespace
