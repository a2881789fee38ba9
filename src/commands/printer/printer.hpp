// Printer setup: the stored character set and its start-up load, the
// diagnostic tickets, and the printers every printing unit sends to.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/command/request_ctx.hpp"
#include "core/db/conn.hpp"
#include "core/result.hpp"
#include "platform/printers.hpp"

namespace mq {
namespace command {
class CommandTable;
}
namespace startup {
class StartupSteps;
}

namespace printer {

// The printers of this machine, a managed state: CUPS unless a test puts
// another (a fake, or CUPS with a shorter watch limit) in its place.
class PrinterPort {
 public:
  PrinterPort() : m_printers(platform::make_cups_printers()) {}
  platform::Printers& printers() {
    std::lock_guard lock(m_mutex);
    return *m_printers;
  }
  void for_test_use(std::unique_ptr<platform::Printers> printers) {
    std::lock_guard lock(m_mutex);
    m_printers = std::move(printers);
  }

 private:
  std::mutex m_mutex;
  std::unique_ptr<platform::Printers> m_printers;
};

struct PrintCharsetRow {
  std::optional<std::string> charset;
  std::optional<std::int64_t> page;
};

// Row 1 of printer_settings; none for both when it is missing or unreadable
// (the character set then stays the default).
PrintCharsetRow read_print_charset_settings(db::Conn& c);

// Sets the process-wide character set and code-page override from the
// stored row. Never fails.
void load_print_charset_state(db::Conn& c);

Result<void> print_charset_dump(const RequestCtx& ctx, PrinterPort& port, const std::string& printer_name,
                                std::int64_t paper_width_mm);
Result<void> print_charset_scan(const RequestCtx& ctx, PrinterPort& port, const std::string& printer_name,
                                std::int64_t paper_width_mm);

void register_printer(command::CommandTable& t);
void register_printer_startup(startup::StartupSteps& steps);

}  // namespace printer
}  // namespace mq
