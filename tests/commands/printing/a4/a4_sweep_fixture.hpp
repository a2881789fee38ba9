// The fault sweep's set-ups of the a4 rows, over the sweep's fixture: the
// unit's readers call them, and every row prints its A4 documents through the
// scripted engine handed over here (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/printing/a4/a4_test_support.hpp"
#include "platform/printers.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

// A printer for the A4 documents that takes every job.
class A4AcceptingPrinters final : public platform::Printers {
 public:
  Result<void> print_raw_bytes(std::string_view, std::span<const std::uint8_t>) override { return success(); }
  Result<void> print_pdf_file(std::string_view, const std::filesystem::path&, std::optional<platform::PageMedia>,
                              std::chrono::milliseconds) override {
    return success();
  }
  Result<std::vector<std::string>> list_printers() override { return std::vector<std::string>{"A4"}; }
  Result<std::optional<platform::PaperFacts>> paper_facts(std::string_view) override {
    return std::optional<platform::PaperFacts>{};
  }
};

struct A4Unit;
template <>
struct SweepSetups<A4Unit> {
  // The scripted windows of the A4 engine, which write their PDF at once.
  struct Windows {
    std::shared_ptr<testing::ScriptedPdfWindows> windows =
        std::make_shared<testing::ScriptedPdfWindows>(testing::EngineScript::WritesPdf);
  };

  // Every row's A4 documents from the scripted engine to a printer that takes
  // them.
  static void scripted_engine(FaultSweep& s) {
    auto* engine = s.app().states.find<a4::A4Engine>();
    ASSERT_NE(engine, nullptr);
    engine->use_windows(s.kept<Windows>().windows);
    engine->for_test_use_browsers({});
    s.app().states.find<platform::PrinterPort>()->for_test_use(std::make_unique<A4AcceptingPrinters>());
  }

  // A PDF staged in the private folder as "barrido.pdf".
  static void staged_pdf(FaultSweep& s) {
    const Json staged = s.ok("write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}});
    ASSERT_TRUE(staged.is_string());
    std::filesystem::rename(staged.get<std::string>(), folder(s) / "barrido.pdf");
  }

  // The private folder of the A4 documents.
  static std::filesystem::path folder(FaultSweep& s) { return s.a4_runtime.path() / "merquelia"; }
};
using A4Sweep = SweepSetups<A4Unit>;

}  // namespace mq::testing
