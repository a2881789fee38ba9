// The one GET "/pull" request of a pull run: the window scan's page of
// reference data, clients and product delta. Answers the parsed body or one
// Spanish error text; the scan's fallback recognises a server error by the
// text's wording, so the sentences here never change.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::pull_transport {

struct PullQuery {
  std::optional<std::string> since;
  std::optional<std::string> products_cursor;  // sent in incremental mode only
  bool incremental = false;                    // sync protocol 2
};

// What the run lends the request for one call.
struct PullTransportInputs {
  cloud::HttpClient client;
  std::string token;
  std::string base_url;
  std::string device_id;
  std::string readiness_context;  // the session's context key
  bool cash_legacy_drained = false;
};

// Appends "key=value" to the url ("?" or "&" as it needs), both
// application/x-www-form-urlencoded: space as "+", every byte but letters,
// digits and "*-._" as %XX.
void append_form_pair(std::string& url, std::string_view key, std::string_view value);

// The url with the query's pairs ("schema_version", then the cursor pairs),
// form-encoded; "device_id" is the transport's own last pair.
std::string append_pull_query(const PullQuery& query, std::string url);

// Sends the request and waits for the whole answer. A 2xx answer whose
// "support" object has "pending" true wakes the support worker.
Result<json::Json> pull_transport_request(const PullQuery& query, const PullTransportInputs& in);

}  // namespace mq::pull_transport
