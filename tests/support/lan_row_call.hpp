// A LAN row of a started program run in the test's process, as the LAN
// server runs it for a terminal's session: no network, the same context.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/command/invocation.hpp"
#include "core/command/request_ctx.hpp"
#include "core/command/table.hpp"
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

// The page's answer of the same command to set beside it: the value with its
// keys in byte order, or "error: " and the sentence.
inline std::string page_answer_text(const command::Answer& answer) {
  const auto value = nlohmann::json::parse(answer.json);
  return answer.ok ? value.dump() : "error: " + value.get<std::string>();
}

}  // namespace mq::testing
