// Serial ports for tests that need no device: a scripted list and open
// answer, and a record of the settings every open was given. Reads find
// nothing.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/serial.hpp"

namespace mq::testing {

class FakeSerialPorts final : public platform::SerialPorts {
 public:
  struct Opened {
    std::string name;
    platform::SerialSettings settings;
  };

  void script_list(Result<std::vector<std::string>> answer) {
    std::lock_guard lock(m_mutex);
    m_list = std::move(answer);
  }
  // The error stays for each later open until this is called again; std::nullopt lets opens
  // succeed.
  void script_open_error(std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    m_open_error = std::move(error);
  }
  // Answers a copy taken under the lock, so a test can walk it while another thread goes on
  // opening ports.
  std::vector<Opened> opened() {
    std::lock_guard lock(m_mutex);
    return m_opened;
  }

  Result<std::vector<std::string>> list() override {
    std::lock_guard lock(m_mutex);
    return m_list;
  }
  Result<void> open(const std::string& name, const platform::SerialSettings& settings) override {
    std::lock_guard lock(m_mutex);
    // Recorded before the scripted error is looked at, so a refused open shows in opened() too.
    m_opened.push_back({name, settings});
    if (m_open_error) return Error{*m_open_error};
    return success();
  }
  // Fails at once: the timeout is not waited out, only named in the message, so 250 ms gives "no
  // data received within 250 ms".
  Result<std::string> read(const std::string&, std::chrono::milliseconds timeout, std::size_t) override {
    return Error{fmt::format("no data received within {} ms", timeout.count())};
  }
  Result<void> close(const std::string&) override { return success(); }

 private:
  std::mutex m_mutex;
  // Until script_list is called, list() succeeds with no ports.
  Result<std::vector<std::string>> m_list{std::vector<std::string>{}};
  std::optional<std::string> m_open_error;
  std::vector<Opened> m_opened;
};

}  // namespace mq::testing
