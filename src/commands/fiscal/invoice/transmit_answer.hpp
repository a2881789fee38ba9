// The cloud's answer to a send it refused or left without a usable answer,
// as the emission reads it before anything is written: whether the refusal
// is definitive, and the message the outcome tells.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace mq::invoice {

// What a send whose arrival is unknown tells the user.
inline constexpr std::string_view kSendUnconfirmed =
    "No pudimos confirmar el envío. Puede que ya esté en el SRI. No la vuelvas a emitir: consulta o reenvía más "
    "tarde.";

struct TransmitAnswer {
  json::Json body;         // the answer's text read as JSON, null when it is not JSON
  std::string code;        // its "code" text, empty without one
  bool definitive = false;  // the number may be released (classify_cloud_invoice_error)
};

// `status` none: no HTTP answer. `text` is the answer's body.
TransmitAnswer read_transmit_answer(std::optional<std::uint16_t> status, std::string_view text, bool cloud_sync_mode);

// The refused answer's message, before it is told as final or as uncertain.
std::string transmit_refusal_message(const TransmitAnswer& answer, std::uint16_t status, std::string_view text);

// The answer's text says "definitive": true.
bool says_definitive(std::string_view text);

}  // namespace mq::invoice
