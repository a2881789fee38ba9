// Sales cursor texts as the cloud writes them, for the tests of the sales
// pages: a window cursor (with its end) or the final checkpoint of a window.
#pragma once

#include <cstdint>
#include <string>

#include "core/json/json.hpp"

namespace mq::testing {

inline std::string sales_window_cursor(std::int64_t company, const std::string& after_time, std::int64_t after_id,
                                       const json::Json& until, bool bootstrap = false) {
  return json::Json{{"v", 2},           {"empresa_id", company}, {"after_time", after_time},
                    {"after_id", after_id}, {"until", until},      {"bootstrap", bootstrap}}
      .dump();
}

inline std::string sales_final_checkpoint(std::int64_t company, const std::string& after_time) {
  return sales_window_cursor(company, after_time, 0, nullptr);
}

}  // namespace mq::testing
