#include "remote_support/key_registration.hpp"

#include <openssl/rand.h>

#include <array>
#include <mutex>
#include <variant>

#include "cloud/url.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/base64.hpp"
#include "core/time/rfc3339.hpp"
#include "remote_support/support_keys.hpp"
#include "remote_support/support_request.hpp"

namespace mq::remote_support {

namespace {

constexpr const char* kKeysLogTarget = "app_lib::support_keys";

std::mutex& registration_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::optional<std::string> new_support_key() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  std::string key = text::base64_encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  while (key.ends_with('=')) key.pop_back();
  for (char& ch : key) {
    if (ch == '+') ch = '-';
    if (ch == '/') ch = '_';
  }
  return key;
}

void register_support_key(const SupportContext& ctx, const cloud::HttpClient& client) {
  std::lock_guard hold(registration_lock());
  auto stored = support_key_for_company(ctx.data_dir, ctx.empresa_id);
  if (!stored.ok()) return;
  const bool known = stored->has_value();
  Entry entry;
  if (known) {
    entry = **stored;
    if (entry.device_id != ctx.device_id || !same_cloud_address(entry.base_url, ctx.base_url)) {
      log::warn(kKeysLogTarget, "[support] SUPPORT_KEY_CONTEXT_MISMATCH");
      return;
    }
  } else {
    auto key = new_support_key();
    if (!key) return;
    entry = Entry{std::move(*key), ctx.device_id, ctx.base_url, time::now_rfc3339(), false};
  }
  if (!store_support_key(ctx.data_dir, ctx.empresa_id, entry).ok()) return;

  json::Json body = {{"empresa_id", ctx.empresa_id}, {"device_id", ctx.device_id}, {"key", entry.key}};
  if (known) body["current_key"] = entry.key;
  auto request = cloud::json_request(cloud::Method::Post, cloud::cloud_url(ctx.base_url, "/support/key"), body);
  request.bearer = cloud::BearerToken{ctx.access_token.value_or(""), ctx.base_url};
  const auto sent = send_support_request(client, request);
  const auto* answer = std::get_if<SupportAnswer>(&sent);
  if (answer == nullptr) return;
  if (answer->status == 200 && answer->body.is_object()) {
    const auto registered = answer->body.find("registered");
    if (registered != answer->body.end() && registered->is_boolean() && registered->get<bool>()) {
      entry.registered_at = time::now_rfc3339();
      entry.confirmed = true;
      store_support_key(ctx.data_dir, ctx.empresa_id, entry)
          .ignore("the key is stored already; its confirmation is asked again next time");
    }
  } else if (answer->status == 401 || answer->status == 403) {
    log::warn(kKeysLogTarget, "[support] SUPPORT_AUTH_FAILED");
  } else if (answer->status == 409) {
    log::warn(kKeysLogTarget, "[support] SUPPORT_KEY_EXISTS");
  }
}

}  // namespace mq::remote_support
