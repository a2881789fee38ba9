// A LAN row of a started program run in the test's process, as the LAN
// server runs it for a terminal's session: no network, the same context.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/command/invocation.hpp"
#include "core/command/request_ctx.hpp"
#include "core/command/table.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "startup/app.hpp"

namespace mq::testing {

// The answer's value form, "error: " and the sentence, or "no LAN row".
inline std::string run_lan_row(App& app, const char* cmd, const json::Json& args, LanSessionContext session) {
  const command::LanRow* row = app.dispatcher().find_lan(cmd);
  if (row == nullptr) return "no LAN row";
  const std::string device = session.device_id.value_or("");
  const RequestCtx ctx = RequestCtx::lan(std::move(session));
  const command::Shell shell = app.shell();
  const command::LanCall call{cmd, args, ctx, device, true, shell};
  auto answer = row->run(call);
  return answer.ok() ? json::write_value(*answer) : "error: " + answer.error().message;
}

// `run_lan_row`'s answer with its value written in one key order, to be
// compared with `page_answer_text` of the page's answer.
inline std::string run_lan_row_compared(App& app, const char* cmd, const json::Json& args,
                                        LanSessionContext session) {
  const std::string answer = run_lan_row(app, cmd, args, std::move(session));
  if (answer.rfind("error: ", 0) == 0 || answer == "no LAN row") return answer;
  return nlohmann::json::parse(answer).dump();
}

// The page's answer as `run_lan_row_compared` writes a terminal's: the value,
// or "error: " and the sentence.
inline std::string page_answer_text(const command::Answer& answer) {
  const auto value = nlohmann::json::parse(answer.json);
  return answer.ok ? value.dump() : "error: " + value.get<std::string>();
}

// One row of a table comparing a terminal's road with the page's.
struct LanCompareCase {
  const char* label;
  const char* cmd;
  json::Json args;
  bool writes;
};

// Whether `answer` is a refusal whose sentence begins with `starts`.
inline ::testing::AssertionResult refused_starting(const std::string& answer, const std::string& starts) {
  if (answer.rfind("error: " + starts, 0) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "answered " << answer << ", not a refusal beginning \"" << starts << "\"";
}

}  // namespace mq::testing
