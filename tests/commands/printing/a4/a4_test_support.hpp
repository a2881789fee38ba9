// Shared pieces of the A4 tests: a private temporary folder, a scripted web
// engine, fake browsers written as shell scripts, and the A4 warnings seen.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/printing/a4/a4.hpp"
#include "core/log/log_setup.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

// What the scripted engine does with each window it opens.
// WritesOversizedPdf: a PDF one byte over the bound of a PDF read back whole
// (32 MiB), sparse, so the disk holds almost nothing.
enum class EngineScript {
  // FailsToOpen returns an error and no window. NeverAnswers gives a window but leaves the slot
  // untouched, so the caller's own time limit has to end the wait. WritesEmpty reports success
  // over an empty file, and WritesPartial leaves three bytes behind a failure.
  WritesPdf, NeverAnswers, Fails, WritesEmpty, WritesPartial, FailsToOpen, WaitsForGate, WritesOversizedPdf
};

// Plays one script for each window asked of it and records the request. Except for WaitsForGate,
// an outcome is delivered inside open(), before the caller holds the window, so callers must cope
// with an answer that is already there.
class ScriptedPdfWindows final : public platform::PdfWindows {
 public:
  explicit ScriptedPdfWindows(EngineScript script) : m_script(script), m_gate(m_gate_open.get_future().share()) {}
  ~ScriptedPdfWindows() override {
    // The gate has to open before the joins: a thread still waiting on it would never end and the
    // destructor would hang.
    open_gate();
    for (auto& t : m_threads) t.join();
  }

  Result<std::unique_ptr<platform::PdfWindow>> open(const std::string&, const std::string& file_url,
                                                    const std::filesystem::path& output,
                                                    const platform::PdfPageSettings& settings,
                                                    std::shared_ptr<async::OutcomeSlot> slot) override {
    {
      // Recorded before the script is played, so a window that fails to open shows up in
      // settings() and urls() but not in opened().
      std::lock_guard lock(m_mutex);
      m_settings.push_back(settings);
      m_urls.push_back(file_url);
    }
    if (m_script == EngineScript::FailsToOpen) return Error{"sin pantalla"};
    {
      // The counter is atomic, yet it changes under the mutex: otherwise wait_until_opened() could
      // test the old count, miss the notification and sleep on.
      std::lock_guard lock(m_mutex);
      ++m_opened;
    }
    m_opened_changed.notify_all();
    const int alive = ++m_alive;
    int seen = m_most_alive.load();
    // Raises the peak without a lock. A failed exchange reloads `seen`, so with 3 alive and a peak
    // of 2 it stores 3, but stops if another thread has stored 4 meanwhile.
    while (alive > seen && !m_most_alive.compare_exchange_weak(seen, alive)) {
    }
    switch (m_script) {
      case EngineScript::WritesPdf:
        std::ofstream(output, std::ios::binary) << "%PDF-1.4 del motor";
        slot->deliver(success());
        break;
      case EngineScript::WritesOversizedPdf:
        std::ofstream(output, std::ios::binary) << "%PDF-1.4 del motor";
        // The stream above is a temporary, closed at the end of its statement, so the resize
        // extends a finished file to 32 * 1024 * 1024 + 1 bytes.
        std::filesystem::resize_file(output, 33'554'432 + 1);
        slot->deliver(success());
        break;
      case EngineScript::Fails:
        slot->deliver(Error{"WebView2 no pudo escribir el PDF"});
        break;
      case EngineScript::WritesEmpty:
        std::ofstream(output, std::ios::binary).flush();
        slot->deliver(success());
        break;
      case EngineScript::WritesPartial:
        std::ofstream(output, std::ios::binary) << "%PD";
        slot->deliver(Error{"El visor rechazó la generación del PDF: corte"});
        break;
      case EngineScript::WaitsForGate:
        // The thread holds copies of the gate, the slot and the path, because it outlives this
        // call and its parameters.
        m_threads.emplace_back([gate = m_gate, slot, output] {
          gate.wait();
          std::ofstream(output, std::ios::binary) << "%PDF-1.4 del motor";
          slot->deliver(success());
        });
        break;
      case EngineScript::NeverAnswers:
      case EngineScript::FailsToOpen:
        break;
    }
    return std::unique_ptr<platform::PdfWindow>(new Window(m_alive));
  }

  void open_gate() {
    // A promise can be fulfilled once and throws on a second try; the exchange lets a test open
    // the gate and the destructor call this again.
    if (!m_gate_opened.exchange(true)) m_gate_open.set_value();
  }
  int opened() const { return m_opened; }
  // Returns once `count` windows have been opened.
  void wait_until_opened(int count) {
    std::unique_lock lock(m_mutex);
    m_opened_changed.wait(lock, [&] { return m_opened >= count; });
  }
  int alive() const { return m_alive; }
  int most_alive() const { return m_most_alive; }
  std::vector<platform::PdfPageSettings> settings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
  }
  std::vector<std::string> urls() const {
    std::lock_guard lock(m_mutex);
    return m_urls;
  }

 private:
  class Window final : public platform::PdfWindow {
   public:
    explicit Window(std::atomic<int>& alive) : m_alive(alive) {}
    // Lowers the count that open() raised. The count lives in the ScriptedPdfWindows, so a window
    // must not outlive it.
    ~Window() override { --m_alive; }

   private:
    std::atomic<int>& m_alive;
  };

  EngineScript m_script;
  // Must stay declared above m_gate, which the constructor initialises from this promise's future.
  std::promise<void> m_gate_open;
  std::shared_future<void> m_gate;
  std::atomic<bool> m_gate_opened{false};
  std::vector<std::thread> m_threads;
  std::atomic<int> m_opened{0}, m_alive{0}, m_most_alive{0};
  mutable std::mutex m_mutex;
  std::condition_variable m_opened_changed;
  std::vector<platform::PdfPageSettings> m_settings;
  std::vector<std::string> m_urls;
};

// Fake browsers: each a script that plays one way a browser can end.
class FakeBrowsers {
 public:
  FakeBrowsers() {
    // Writes a small PDF to the path given after --print-to-pdf= and leaves its arguments in a
    // file beside the script, where args_file() finds them.
    write("writes_pdf",
          "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) printf '%%PDF-1.7 navegador' > \"${a#--print-to-pdf=}\";; "
          "esac; done\necho \"$@\" > \"$(dirname \"$0\")/writes_pdf.args\"\n");
    // exec puts sleep in the shell's own process, so killing the started process leaves no
    // sleeping child.
    write("hangs", "exec sleep 600\n");
    // Blank lines, padding and a carriage return surround the first useful line, so a test can
    // tell which part of the error output reaches the message.
    write("exits_5", "printf '\\n   \\n  el perfil está bloqueado \\r\\nsegunda\\n' >&2\nexit 5\n");
    write("exits_5_blank", "printf '\\n  \\n\\t\\n' >&2\nexit 5\n");
    write("exits_0_without_file", "exit 0\n");
  }
  std::string operator()(const std::string& name) const { return (m_dir / name).string(); }
  const std::filesystem::path& folder() const { return m_dir.path(); }
  std::filesystem::path args_file() const { return m_dir / "writes_pdf.args"; }

 private:
  void write(const std::string& name, const std::string& body) {
    const auto path = m_dir / name;
    // The stream closes before the mode is set and the script is run; Linux refuses to execute a
    // file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0700);
  }
  TempDir m_dir;
};

}  // namespace mq::testing

namespace mq::testing {

// The warnings of the A4 target while it lives (it takes the error-log sink).
class A4Warnings {
 public:
  // The sink captures this object and is shared by the process, so keep one collector alive at a
  // time: a second one would replace the first, and either destructor clears the sink.
  A4Warnings() {
    log::set_error_log_sink([this](const log::Record& r) {
      if (r.level != log::Level::Warn || r.target != "app_lib::commands::a4") return;
      std::lock_guard lock(m_mutex);
      m_lines.emplace_back(r.message);
    });
  }
  ~A4Warnings() { log::set_error_log_sink({}); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// Names in the private temporary folder, sorted.
inline std::vector<std::string> temp_folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code a missing folder reads as an empty list instead of throwing, so callers
  // cannot tell it from an empty folder. The sort is needed because directory order is
  // unspecified.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace mq::testing
