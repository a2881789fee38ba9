// The cloud's smaller answers, through the readers the program applies them
// with: the push's results (by event, remote ids, acknowledgements without
// an entity, accounting flags, permanent rejections), the e-invoicing
// service's answers (the answer's checks, the SRI state, the messages line,
// the access key's environment and its match with a number description),
// an authorised XML, the support service's pending request, and an update
// package's signature, the answer reading every cloud call ends with (a
// failure's wording; the backup list is passed on as that reading gives
// it), the answer to an e-mail sign-in, the update manifest, a print
// station's registration, the users' upload confirmations, an announcement
// an answer delivers and a refused invoice send. The first byte chooses.
//
// MQ_FUZZ_WRITE_SEEDS=<folder> makes the target write the seeds it can make
// from the program's own records there and end (fuzz/make_seeds.py runs it).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "announcement_cache/announcement_cache.hpp"
#include "cloud/failure_text.hpp"
#include "commands/company/users/confirmations.hpp"
#include "commands/fiscal/invoice/transmit_answer.hpp"
#include "commands/company/auth/sign_in_answer.hpp"
#include "commands/restaurant/print_station/station_answer.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "commands/support/support_worker/cycle.hpp"
#include "commands/support/support_worker/records.hpp"
#include "commands/sync/outbox_push/operations.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "support/fuzz_support.hpp"
#include "sync_outbox/push_answer.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

namespace mq::fuzz {
namespace {

constexpr std::string_view kEventTypes[] = {
    "sale.created",  "sale.updated",   "client.created",   "client.updated",  "payment.created",
    "order.created", "order.updated",  "expense.created",  "purchase.created", "product.created",
    "stock.adjusted", "sale_return.created", "box.opened", "box.closed"};

void check_push(const json::Json& answer) {
  if (!answer.is_object() || !answer.contains("results") || !answer["results"].is_array()) return;
  const json::Json& results = answer["results"];
  const auto by_event = outbox_push::push_results_by_event(results);
  std::map<std::string, int> seen;
  for (const auto& result : results) {
    if (result.is_object() && result.contains("event_id") && result["event_id"].is_string()) {
      ++seen[result["event_id"].get<std::string>()];
    }
  }
  for (const auto& [id, result] : by_event) {
    require(seen[id] == 1, "an event answered twice, or never, keeps a result");
    for (const auto type : kEventTypes) {
      if (const auto remote = sync_outbox::read_push_remote_id(result, type)) {
        require(*remote >= 1, "a remote id below 1 is taken");
      }
      (void)sync_outbox::is_entityless_ack(result, type);
    }
    const std::string flag = sync_outbox::read_accounting_state_flag(result, "accounting", "synced");
    require(flag == "true" || flag == "false" || flag == "unknown", "an accounting flag reads as something else");
    if (result.is_object() && result.contains("error") && result["error"].is_object()) {
      const json::Json& error = result["error"];
      const std::string code = error.contains("code") && error["code"].is_string() ? error["code"].get<std::string>() : "";
      const std::string status = result.contains("status") && result["status"].is_string()
                                     ? result["status"].get<std::string>()
                                     : "";
      if (status == "technical_conflict") {
        require(sync_outbox::is_permanent_push_failure(code, status), "a technical conflict is retried");
      }
    }
  }
  for (const auto& [id, count] : seen) {
    if (count == 1) require(by_event.contains(id), "an event answered once lost its result");
  }
}

void check_fiscal(std::string_view text) {
  for (const auto kind : {fiscal_receipts::FiscalAnswerKind::Status, fiscal_receipts::FiscalAnswerKind::Emission}) {
    auto answer = fiscal_receipts::parse_fiscal_response(text, kind);
    if (!answer.ok()) continue;
    require(answer->is_object() && answer->contains("data") && (*answer)["data"].is_object(),
            "a fiscal answer without data is taken");
    const json::Json& data = (*answer)["data"];
    const auto text_of = [&](const char* key) -> std::optional<std::string> {
      if (!data.contains(key) || !data[key].is_string()) return std::nullopt;
      return data[key].get<std::string>();
    };
    const auto authorisation = text_of("estado_autorizacion");
    const std::string state = fiscal_receipts::normalize_sri_state(
        text_of("estado_recepcion").value_or(""),
        authorisation ? std::optional<std::string_view>(*authorisation) : std::nullopt);
    static const std::set<std::string> kStates = {"AUTORIZADO", "EN PROCESO", "NO AUTORIZADO",
                                                   "DEVUELTA",   "RECIBIDA",   "PENDIENTE"};
    require(kStates.contains(state), "an SRI state outside the stored ones");
    const std::string messages = fiscal_receipts::join_sri_messages(data, "sin mensajes");
    require(!text::trim_unicode_space(messages).empty(), "an SRI messages line says nothing");
    if (const auto key = text_of("clave_acceso")) {
      if (const auto environment = fiscal_receipts::access_key_environment(*key)) {
        require(*environment == 1 || *environment == 2, "an access key names an environment that does not exist");
      }
    }
    (void)fiscal_receipts::classify_fiscal_response(data);
  }
}

// A number description, a line feed, an access key.
void check_access_key(std::string_view text) {
  const auto cut = text.find('\n');
  if (cut == std::string_view::npos) return;
  auto identity = json::parse(text.substr(0, cut));
  if (!identity.ok()) return;
  const std::string_view key = text.substr(cut + 1);
  const bool matches = invoice_recovery::access_key_matches_identity(key, *identity, "0991234567001");
  if (matches) {
    require(key.size() == 49, "an access key of another length matches");
    for (const char c : key) require(c >= '0' && c <= '9', "an access key with a non-digit matches");
  }
  (void)invoice_recovery::identity_ruc_adicional(*identity);
}

void check_authorised_xml(std::string_view xml) {
  for (const auto table : {fiscal_receipts::FiscalTable::Sales, fiscal_receipts::FiscalTable::SaleReturns}) {
    const auto values = invoice_recovery::read_authorised_xml(xml, table);
    if (!values) continue;
    for (const auto& [path, value] : *values) {
      require(text::is_utf8(path) && text::is_utf8(value), "a value read from the XML is not UTF-8");
    }
  }
}

void check_support_request(std::string_view text) {
  auto request = json::decode_text<support_worker::SupportRequest>(text);
  if (!request.ok()) return;
  auto again = json::decode_text<support_worker::SupportRequest>(json::encode_text(*request));
  require(again.ok() && json::encode_text(*again) == json::encode_text(*request), "a request written back differs");
  remote_support::SupportContext ctx;
  ctx.empresa_id = 9;
  ctx.device_id = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
  ctx.base_url = "https://nube.example/";
  const auto now = *time::parse_rfc3339("2026-06-01T10:00:00+00:00");
  if (support_worker::support_request_valid(*request, ctx, now)) {
    require(request->kind == "full" || request->kind == "logs", "a request of another kind is valid");
    const auto expires = time::parse_rfc3339(request->expires_at);
    require(expires && now < *expires, "an expired request is valid");
    require(!request->empresa_id || *request->empresa_id == ctx.empresa_id, "another company's request is valid");
    require(!request->device_id || *request->device_id == ctx.device_id, "another device's request is valid");
  }
}

// A public key file, a line feed, a signature file, a line feed, the package.
void check_signature(std::string_view text) {
  const auto first = text.find('\n');
  if (first == std::string_view::npos) return;
  const auto second = text.find('\n', first + 1);
  if (second == std::string_view::npos) return;
  auto key = updater::parse_minisign_public_key(text.substr(0, first));
  const std::string_view signature = text.substr(first + 1, second - first - 1);
  const std::string_view package = text.substr(second + 1);
  if (key.ok()) (void)updater::verify_minisign(*key, signature, as_bytes(package));
}

// Three digits of status, a line feed, the body. An answer is taken only
// when it succeeded and is JSON; a failure is worded in UTF-8, since it goes
// to the page, and the cloud's own message is shown unchanged. A body that
// succeeded but is no JSON is left out: its wording is a fixed sentence
// and its diagnostic line would flood the run's output.
void check_answer_reading(std::string_view text) {
  cloud::HttpResponse response;
  std::string_view body;
  if (!read_status_line(text, response.status, body)) return;
  response.body = std::string(body);
  auto parsed = json::parse(response.body);
  if (response.is_success() && !parsed.ok()) return;
  auto answer = cloud::read_cloud_answer(response);
  require(answer.ok() == response.is_success(), "an answer is taken or refused against its status");
  if (answer.ok()) {
    require(*answer == *parsed, "an answer reads otherwise than its JSON");
    return;
  }
  const std::string& message = answer.error().message;
  require(text::is_utf8(message), "a cloud failure is worded in something other than UTF-8");
  require(!text::trim_unicode_space(message).empty(), "a cloud failure says nothing");
  if (parsed.ok() && parsed->is_object() && parsed->contains("message") && (*parsed)["message"].is_string() &&
      !text::trim_unicode_space((*parsed)["message"].get_ref<const std::string&>()).empty()) {
    require(message == (*parsed)["message"].get<std::string>(), "the cloud's own message is shown otherwise");
  }
}

// The session is the answer's: the token given, the ids only as whole
// numbers; a refusal quotes nothing of the body.
void check_sign_in(std::string_view body) {
  auto session = auth::read_sign_in_answer(body);
  auto parsed = json::parse(body);
  if (!session.ok()) {
    const std::string& why = session.error().message;
    if (!parsed.ok()) {
      require(why.starts_with("JSON invalido: ") && why.find("last read") == std::string::npos,
              "a broken answer is refused otherwise, or quoted");
    } else {
      require(why == "Token no recibido", "an answer is refused otherwise than for its token");
    }
    return;
  }
  require(parsed.ok() && parsed->is_object() && (*parsed)["access_token"].is_string() &&
              (*parsed)["access_token"].get<std::string>() == session->token,
          "a session keeps another token than the answer's");
  require(session->company.is_null() || session->company.is_object(), "the company is neither object nor null");
  require(session->orders_context.is_null() || session->orders_context.is_object(),
          "the order context is neither object nor null");
  require(text::is_utf8(session->user_name) && text::is_utf8(session->timezone), "a text read is not UTF-8");
}

// An offer is for a plain version newer than the running one, with the
// platform's package.
void check_manifest(std::string_view body) {
  auto offer = updater::read_update_manifest(body, "0.3.124", "linux-x86_64");
  if (!offer.ok()) {
    require(offer.error().message.starts_with("El manifiesto de actualización "), "a manifest is refused otherwise");
    return;
  }
  if (!offer->has_value()) return;
  const updater::UpdateOffer& o = **offer;
  require(is_version_newer(o.version, "0.3.124"), "an offer is for a version not newer");
  require(o.current_version == "0.3.124", "an offer names another running version");
  const json::Json& entry = o.manifest["platforms"]["linux-x86_64"];
  require(entry["url"] == o.url && entry["signature"] == o.signature, "an offer's package is another one");
}

// The token and code are the answer's texts; a refusal quotes nothing.
void check_station(std::string_view body) {
  auto answer = print_station::read_station_answer(body);
  auto parsed = json::parse(body);
  require(answer.ok() == parsed.ok(), "a station answer is refused otherwise than its JSON");
  if (!answer.ok()) {
    require(answer.error().message.find("last read") == std::string::npos, "a broken station answer is quoted");
    return;
  }
  if (!answer->auth_token.empty()) {
    require((*parsed)["estacion"]["auth_token"] == answer->auth_token, "a station keeps another token");
  }
}

// A user is confirmed only by an element of "synced" that says so.
void check_user_confirmations(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed.ok()) return;
  const auto confirmations = users_detail::read_user_confirmations(*parsed);
  std::size_t saying_synced = 0;
  if (parsed->is_object() && parsed->contains("synced") && (*parsed)["synced"].is_array()) {
    for (const auto& element : (*parsed)["synced"]) {
      saying_synced += element.is_object() && element.contains("status") && element["status"] == "synced";
    }
  }
  require(confirmations.size() <= saying_synced, "a user is confirmed by an element that does not say so");
}

json::Json delivering(const announcement_cache::Announcement& item) {
  json::Json answer = json::Json::object();
  answer["desktop_announcement"] = json::encode(item);
  return answer;
}

// A kept announcement passed the checks, its links the link rule, and it
// reads again as itself; a refusal is the one sentence.
void check_announcement(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed.ok()) return;
  auto delivered = announcement_cache::read_delivered_announcement(*parsed);
  if (!delivered.ok()) {
    require(delivered.error().message == "Aviso inválido", "an announcement is refused otherwise");
    return;
  }
  if (delivered->says != announcement_cache::DeliveredAnnouncement::Current) return;
  const announcement_cache::Announcement& item = delivered->item;
  require(item.id >= 1 && item.revision.size() == 64 && time::parse_rfc3339(item.expires_at).has_value(),
          "an announcement is kept without its checks");
  for (const auto& link : {item.action_url, item.image_url}) {
    require(!link || announcement_cache::acceptable_announcement_link(*link), "a link is kept against the link rule");
  }
  require(!item.image_data && !item.read && !item.active, "an announcement keeps this desktop's own fields");
  auto again = announcement_cache::read_delivered_announcement(delivering(item));
  require(again.ok() && json::encode_text(again->item) == json::encode_text(item),
          "a kept announcement reads otherwise written back");
}

// A mode byte ('s' for the cloud's own numbering), then a status line and
// the body ("000": no HTTP answer). Only a 4xx is ever definitive; the
// message is a sentence in UTF-8.
void check_transmit_answer(std::string_view text) {
  if (text.empty()) return;
  const bool cloud_sync_mode = text.front() == 's';
  std::uint16_t status = 0;
  std::string_view body;
  if (!read_status_line(text.substr(1), status, body)) return;
  const std::optional<std::uint16_t> answered = status == 0 ? std::nullopt : std::optional<std::uint16_t>(status);
  const auto answer = invoice::read_transmit_answer(answered, body, cloud_sync_mode);
  require(!answer.definitive || (status >= 400 && status <= 499), "a refusal outside 4xx is taken as definitive");
  require(answer.body.is_null() || json::parse(body).ok(), "a body that is no JSON is read as one");
  if (!answered) return;
  const std::string message = invoice::transmit_refusal_message(answer, status, body);
  require(!message.empty() && text::is_utf8(message), "a refused send is told without a UTF-8 sentence");
}

// The announcement seeds, written by the record that reads them.
void write_seeds(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  announcement_cache::Announcement item;
  item.id = 12;
  item.revision = std::string(64, 'a');
  item.title = "Mantenimiento programado";
  item.body = "El servicio se detendrá el domingo de 02:00 a 04:00.";
  item.action_label = "Ver detalles";
  item.action_url = "https://merquelia.example/avisos/12";
  item.image_url = "https://merquelia.example/avisos/12.png";
  item.expires_on = "2026-06-01";
  item.expires_at = "2026-06-01T05:00:00Z";
  const auto write = [&](const std::string& name, const json::Json& answer) {
    std::ofstream out(folder / name, std::ios::binary);
    out << static_cast<char>(11) << json::write_value(answer);
  };
  write("announcement", delivering(item));
  json::Json none = json::Json::object();
  none["desktop_announcement"] = nullptr;
  write("announcement-none", none);
  item.action_url = "javascript:alert(1)";
  item.revision = "not-hex";
  write("announcement-invalid", delivering(item));
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET_START(cloud_answer_fuzz) {
  if (const char* folder = std::getenv("MQ_FUZZ_WRITE_SEEDS")) {
    mq::fuzz::write_seeds(folder);
    std::exit(0);
  }
}

MQ_FUZZ_TARGET(cloud_answer_fuzz) {
  using namespace mq::fuzz;
  const Choice choice = choose(as_text(data, size), 13);
  switch (choice.which) {
    case 0: {
      auto answer = mq::json::parse(choice.rest);
      if (answer.ok()) check_push(*answer);
      break;
    }
    case 1: check_fiscal(choice.rest); break;
    case 2: check_access_key(choice.rest); break;
    case 3: check_authorised_xml(choice.rest); break;
    case 4: check_support_request(choice.rest); break;
    case 5: check_signature(choice.rest); break;
    case 7: check_sign_in(choice.rest); break;
    case 8: check_manifest(choice.rest); break;
    case 9: check_station(choice.rest); break;
    case 10: check_user_confirmations(choice.rest); break;
    case 11: check_announcement(choice.rest); break;
    case 12: check_transmit_answer(choice.rest); break;
    default: check_answer_reading(choice.rest); break;
  }
  return 0;
}
