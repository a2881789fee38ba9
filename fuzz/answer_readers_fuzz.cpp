// The cloud's answers read field by field by the command that asked: the
// confirmation of an invoice annulment, the withholding tax codes (a list
// and a refusal), the realtime service's settings of a print station and
// the buyer lookups' answers (RUC, identity card, the SRI portal); and,
// each with its HTTP status (three digits and a line feed before the body),
// the answer to a PIN chosen through the cloud, to the desktop users'
// upload and to the company information; and the printer scheduler's
// answers about raw jobs (IPP bytes, read by libcups as it reads them off
// the scheduler's socket); and the answers to a RUC's upload (with its
// status), to an invoice e-mail the cloud accepted, to a sales-channel
// hand-over's acknowledgement and to an invoice's status check (each with
// its status).
// Each is read whole or in part, never into something the answer does not
// say, and a refusal always says something. The first byte chooses.
#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <initializer_list>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/company/auth/sign_in_answer.hpp"
#include "commands/company/company/operations.hpp"
#include "commands/company/users/confirmations.hpp"
#include "cloud/failure_text.hpp"
#include "commands/fiscal/client_lookup/operations.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/operations.hpp"
#include "commands/fiscal/ruc_adicional/ruc_cloud.hpp"
#include "commands/fiscal/retentions/operations.hpp"
#include "commands/fiscal/sale_documents/operations.hpp"
#include "commands/restaurant/print_station/operations.hpp"
#include "commands/sync/sales_channel_handoff/operations.hpp"
#include "platform/linux/cups_job_facts.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "support/fuzz_support.hpp"

namespace mq::fuzz {
namespace {

bool says_something(std::string_view text) { return !text::trim_unicode_space(text).empty(); }

// The annulment is confirmed or refused with a sentence that says something.
void check_annulment(const json::Json& answer) {
  const auto verdict = sale_documents::parse_annul_response(answer);
  const std::string& text = verdict.ok() ? *verdict : verdict.error().message;
  require(says_something(text), "an annulment answer is told with nothing");
  require(text::is_utf8(text), "an annulment answer is told in something other than UTF-8");
}

// Every code kept is an element of "data" with its own id; a refusal names
// its status after something said.
void check_tax_codes(const json::Json& answer) {
  const auto rows = retentions::read_tax_codes(answer);
  std::size_t elements = answer.is_object() && answer.contains("data") && answer["data"].is_array()
                             ? answer["data"].size()
                             : 0;
  require(rows.size() <= elements, "more tax codes are kept than the answer lists");
  for (const auto& row : rows) {
    require(!std::isnan(row.percentage), "a tax code's percentage reads as no number");
    require(text::is_utf8(row.code) && text::is_utf8(row.name) && text::is_utf8(row.type),
            "a tax code's text is not UTF-8");
  }
  const std::string refusal = retentions::tax_codes_refusal(answer, 404);
  require(refusal.ends_with(" (404)") && says_something(refusal.substr(0, refusal.size() - 6)),
          "a refused tax-code download says nothing before its status");
}

// The settings are the answer's own, each of its kind.
void check_reverb(std::string_view body) {
  print_station::RealtimeContext context;
  print_station::read_reverb_settings(body, context);
  auto parsed = json::parse(body);
  const bool has_reverb = parsed.ok() && parsed->is_object() && parsed->contains("reverb") &&
                          (*parsed)["reverb"].is_object();
  if (!has_reverb) {
    require(!context.reverb_key && !context.reverb_host && !context.reverb_port && !context.reverb_scheme &&
                !context.reverb_kitchen_key,
            "settings are read from an answer without them");
    return;
  }
  const json::Json& reverb = (*parsed)["reverb"];
  for (const auto& [key, value] : {std::pair{"key", &context.reverb_key}, std::pair{"host", &context.reverb_host},
                                   std::pair{"scheme", &context.reverb_scheme},
                                   std::pair{"kitchen_key", &context.reverb_kitchen_key}}) {
    if (*value) require(reverb[key].is_string() && reverb[key].get<std::string>() == **value, "a setting is another");
  }
  if (context.reverb_port) {
    require(reverb["port"].is_number_integer() && reverb["port"].get<std::int64_t>() == *context.reverb_port,
            "the port is another number");
  }
}

// A lookup answer names the buyer only with a name of its own, and goes
// back as the same value, its keys in order, whatever its texts hold.
void check_lookup(const json::Json& answer) {
  const auto named_in = [](const json::Json& value, std::initializer_list<const char*> keys) {
    if (!value.is_object()) return false;
    for (const char* key : keys) {
      if (value.contains(key) && value[key].is_string() && says_something(value[key].get<std::string>())) return true;
    }
    return false;
  };
  const json::Json& record =
      answer.is_object() && answer.contains("data") ? answer["data"] : answer;
  if (client_lookup::ruc_answer_names(answer)) {
    require(named_in(record, {"razonSocial", "nombreComercial", "denominacion"}), "a RUC answer names nobody");
  }
  if (client_lookup::cedula_answer_names(answer)) {
    require(named_in(record, {"nombre", "nombreCompleto", "nombres"}), "an identity-card answer names nobody");
  }
  (void)client_lookup::sri_buyer_answer_names(answer);
  const json::Json sorted = client_lookup::sorted_lookup_answer(answer);
  require(json::write_value(sorted) == json::write_value(answer), "a lookup answer goes back as another value");
}

const json::Json* member_of(const json::Json& value, const char* key) {
  if (!value.is_object() || !value.contains(key)) return nullptr;
  return &value[key];
}

// What `what` read: a refusal says something; a value read comes from a
// successful status and a JSON body, which this answers.
template <class T>
std::optional<json::Json> taken_answer(const Result<T>& read, std::uint16_t status, std::string_view body,
                                       const std::string& what) {
  if (!read.ok()) {
    require(says_something(read.error().message), what + " is refused with nothing");
    return std::nullopt;
  }
  require(status >= 200 && status <= 299, what + " is read from a refusal");
  auto parsed = json::parse(body);
  require(parsed.ok(), what + " is read from an answer that is no JSON");
  return std::move(parsed).value();
}

// The user kept is the answer's "user", each text its own.
void check_pin_answer(std::uint16_t status, std::string_view body) {
  const auto read = auth::read_set_pin_answer(status, body);
  const auto parsed = taken_answer(read, status, body, "a PIN chosen through the cloud");
  if (!parsed) return;
  const json::Json* user = member_of(*parsed, "user");
  const json::Json* hash = user != nullptr ? member_of(*user, "pin_hash") : nullptr;
  require(hash != nullptr && hash->is_string() && hash->get<std::string>() == read->pin_hash,
          "the PIN hash kept is not the answer's");
  const json::Json* name = member_of(*user, "name");
  require(read->name == (name != nullptr && name->is_string() ? name->get<std::string>() : std::string()),
          "the user's name kept is not the answer's");
  if (read->orders_context) {
    auto context = json::parse(*read->orders_context);
    require(context.ok() && context->is_object(), "the order context kept is no object");
  }
}

// Every confirmation is an element of "synced".
void check_users_upload_answer(std::uint16_t status, std::string_view body) {
  const auto read = users_detail::read_users_upload_answer(status, body);
  const auto parsed = taken_answer(read, status, body, "the users' upload");
  if (!parsed) return;
  const json::Json* synced = member_of(*parsed, "synced");
  require(read->size() <= (synced != nullptr && synced->is_array() ? synced->size() : 0),
          "more users are confirmed than the answer lists");
}

// The company information is the answer's value itself.
void check_company_info(std::uint16_t status, std::string_view body) {
  const auto read = company::read_company_info_answer(status, body);
  const auto parsed = taken_answer(read, status, body, "the company information");
  if (!parsed) return;
  require(json::write_value(*parsed) == json::write_value(*read),
          "the company information is another value than the answer's");
}

struct IppBytes {
  std::string_view rest;
};

ssize_t read_ipp_bytes(void* source, ipp_uchar_t* buffer, size_t length) {
  auto* in = static_cast<IppBytes*>(source);
  const std::size_t n = std::min(length, in->rest.size());
  std::memcpy(buffer, in->rest.data(), n);
  in->rest.remove_prefix(n);
  return static_cast<ssize_t>(n);
}

struct IppFree {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// Whatever attributes the answer holds, and of whatever kind, a job is read
// as taken by its printer only while it is processing.
void check_scheduler_answer(std::string_view bytes) {
  std::unique_ptr<ipp_t, IppFree> answer(ippNew());
  if (!answer) return;  // no libcups on this machine
  IppBytes in{bytes};
  ipp_state_t state = IPP_STATE_IDLE;
  for (int turn = 0; turn < 64 && state != IPP_STATE_DATA && state != IPP_STATE_ERROR; ++turn) {
    state = ippReadIO(&in, read_ipp_bytes, 1, nullptr, answer.get());
  }
  if (const auto facts = platform::job_facts_answer(answer.get()); facts && platform::reached_device(*facts)) {
    require(facts->state == IPP_JSTATE_PROCESSING, "a job not processing is read as printing");
  }
  (void)platform::jobs_answer_printing(answer.get());
}

// A RUC's id only from a success that names it; a refusal names its status
// and says something after it.
void check_ruc_upload_answer(std::uint16_t status, std::string_view body) {
  const auto read = ruc_adicional::detail::read_ruc_upload_answer(status, body);
  const bool success = status >= 200 && status <= 299;
  if (read.ok()) {
    require(success, "a RUC id is read from a refusal");
    auto parsed = json::parse(body);
    require(parsed.ok() && parsed->is_object() && (*parsed)["id"].is_number_integer() &&
                (*parsed)["id"].get<std::int64_t>() == *read,
            "the RUC id kept is not the answer's");
    return;
  }
  const std::string& text = read.error().message;
  require(text::is_utf8(text), "a RUC refusal is told in something other than UTF-8");
  if (success) {
    require(says_something(text), "a RUC answer without id is told with nothing");
    return;
  }
  const std::string head = "Error " + std::to_string(status) + ": ";
  require(text.starts_with(head) && !text::shows_nothing(std::string_view(text).substr(head.size())),
          "a refused RUC upload says nothing after its status");
}

// The message shown always shows something; the delivery is delegated only
// when the answer says so.
void check_invoice_email_answer(std::string_view body) {
  const auto outcome = invoice::read_invoice_email_answer(body);
  require(!text::shows_nothing(outcome.message) && text::is_utf8(outcome.message),
          "an accepted e-mail is told with nothing");
  if (outcome.delivery_delegated) {
    auto parsed = json::parse(body);
    require(parsed.ok() && parsed->is_object() && (*parsed)["delivery_delegated"] == json::Json(true),
            "a delivery is taken as delegated that the answer did not delegate");
  }
}

// The refusal says something before its status.
void check_ack_refusal(std::uint16_t status, std::string_view body) {
  const std::string text = sales_channel_handoff::adoption_ack_refusal(status, body);
  const auto at = text.rfind(" (HTTP ");
  require(at != std::string::npos && text.ends_with(")"), "an acknowledgement's refusal does not name its status");
  require(!text::shows_nothing(std::string_view(text).substr(0, at)) && text::is_utf8(text),
          "an acknowledgement's refusal says nothing before its status");
}

// As the status check reads it: a refusal's sentence by the status and body,
// a success's answer only with the data it acts on; neither ever blank.
void check_invoice_status_answer(std::uint16_t status, std::string_view body) {
  if (status < 200 || status > 299) {
    const std::string text = cloud::cloud_error_message(status, body);
    require(!text::shows_nothing(text) && text::is_utf8(text), "a refused status check is told with nothing");
    return;
  }
  const auto answer = fiscal_receipts::parse_fiscal_response(body, fiscal_receipts::FiscalAnswerKind::Status);
  if (!answer.ok()) {
    require(!text::shows_nothing(answer.error().message), "an unusable status answer is told with nothing");
    return;
  }
  require(answer->is_object() && (*answer)["data"].is_object(), "a status answer without data is taken");
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET(answer_readers_fuzz) {
  using namespace mq::fuzz;
  const Choice choice = choose(as_text(data, size), 12);
  if (choice.which == 2) {
    check_reverb(choice.rest);
    return 0;
  }
  if (choice.which == 7) {
    check_scheduler_answer(choice.rest);
    return 0;
  }
  if (choice.which == 9) {
    check_invoice_email_answer(choice.rest);
    return 0;
  }
  if ((choice.which >= 4 && choice.which <= 6) || choice.which == 8 || choice.which >= 10) {
    std::uint16_t status = 0;
    std::string_view body;
    if (!read_status_line(choice.rest, status, body)) return 0;
    if (choice.which == 4) check_pin_answer(status, body);
    if (choice.which == 5) check_users_upload_answer(status, body);
    if (choice.which == 6) check_company_info(status, body);
    if (choice.which == 8) check_ruc_upload_answer(status, body);
    if (choice.which == 10) check_ack_refusal(status, body);
    if (choice.which == 11) check_invoice_status_answer(status, body);
    return 0;
  }
  auto answer = mq::json::parse(choice.rest);
  if (!answer.ok()) return 0;
  if (choice.which == 0) check_annulment(*answer);
  if (choice.which == 1) check_tax_codes(*answer);
  if (choice.which == 3) check_lookup(*answer);
  return 0;
}
