// The wording the user sees when the cloud answers with an error or with
// something that is not JSON. The texts are shown unchanged or behind the
// caller's own context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::cloud {

// For an answer whose status is not 2xx: the cloud's own "message", else the
// first field-validation message (fields in ascending byte order), else a
// sentence chosen by the status, or the start of a plain-text body passed
// through redact_text. Never blank: a message that shows nothing (blank,
// zero-width characters only), or a 4xx body with no message to show (empty,
// a JSON value, a web page), is a sentence naming the cloud and the status.
std::string cloud_error_message(std::uint16_t status, std::string_view body);

// For a 2xx answer whose body is not JSON: one sentence by the body's look
// (empty, a web page, anything else). Writes one "[cloud]" diagnostic line
// with the start of the body (redacted) to standard error.
std::string describe_http_failure(std::uint16_t status, std::string_view body);

// The JSON value of an answer, or the error worded by the two functions
// above: the last step every cloud caller takes after sending.
Result<json::Json> read_cloud_answer(const HttpResponse& response);

}  // namespace mq::cloud
