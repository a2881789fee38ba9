// The company's master data as the cloud's "/bootstrap" answers it: read as
// its record straight from the text (the same as through a parsed value, and
// back the same from its record form), then imported into a signed-in
// company's database in one transaction, or refused having written nothing;
// what was imported reads back as the local context.
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/device_id.hpp"
#include "cloud/sync_session.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "commands/company/bootstrap/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/text/utf8.hpp"
#include "support/fuzz_support.hpp"

namespace mq::fuzz {
namespace {

void check_log_prefix(std::string_view body) {
  const std::string prefix = bootstrap::utf8_byte_prefix(body, 200);
  require(prefix.size() <= 200 && body.starts_with(prefix), "the logged body is no prefix of it");
  if (text::is_utf8(body)) require(text::is_utf8(prefix), "the logged body cuts a character");
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET_START(bootstrap_fuzz) {
  using namespace mq::fuzz;
  CompanyDatabase::shared();
}

MQ_FUZZ_TARGET(bootstrap_fuzz) {
  using namespace mq;
  using namespace mq::fuzz;
  const std::string_view body = as_text(data, size);
  check_log_prefix(body);
  auto read = bootstrap::read_bootstrap_answer(body);
  if (auto parsed = json::parse_request(body); parsed.ok()) {
    auto by_value = json::decode<bootstrap::BootstrapData>(*parsed);
    require(by_value.ok() == read.ok(), "the two roads disagree on a master-data answer");
    if (read.ok()) require(json::encode_text(*by_value) == json::encode_text(*read), "the two roads read it otherwise");
  }
  if (!read.ok()) return 0;
  const std::string written = json::encode_text(*read);
  auto again = json::decode_text<bootstrap::BootstrapData>(written);
  require(again.ok() && json::encode_text(*again) == written, "master data written back reads otherwise");

  bootstrap::BootstrapData answer = std::move(read).value();
  if (answer.sales_channels.is_null()) answer.sales_channels = answer.settings.sales_channels;
  CompanyDatabase::shared().run([&](db::Database& database) {
    cloud::SyncSession session;
    std::string device_id;
    {
      auto guard = database.lock();
      session = cloud::load_sync_session(guard.conn()).value();
      device_id = cloud::current_device_id(guard.conn()).value();
    }
    if (!bootstrap::import_bootstrap(RequestCtx::local(), database, answer, session, device_id).ok()) return false;
    // What was imported is what the page reads without the cloud.
    auto context = bootstrap::load_local_context(RequestCtx::local(), database);
    require(context.ok(), "imported master data cannot be read back");
    return true;
  });
  return 0;
}
