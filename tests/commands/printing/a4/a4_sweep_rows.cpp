// The fault sweep's readers of a4: files and printers, never the database,
// each command with the rows and arguments it answers on
// (tests/support/fault_sweep.hpp runs them).
#include "commands/printing/a4/a4_sweep_fixture.hpp"

namespace mq::testing {
namespace {
const SweepWideSetupRegistrar a4_scripted_engine{&A4Sweep::scripted_engine};
}  // namespace
}  // namespace mq::testing

MQ_FAULT_SWEEP_READERS(a4) {
  return {
      {"open_html_a4", {{"html", "<p>Hola</p>"}}},
      {"render_a4_pdf", {{"html", "<p>Hola</p>"}}},
      {"print_html_a4", {{"printerName", "A4"}, {"html", "<p>Hola</p>"}}},
      {"print_pdf_base64_a4", {{"printerName", "A4"}, {"pdfBase64", "JVBERi0xLjQK"}}},
      {"print_test_a4", {{"printerName", "A4"}}},
      {"print_temp_pdf_a4",
       {{"printerName", "A4"}, {"path", (A4Sweep::folder(*this) / "barrido.pdf").string()}},
       [this] { A4Sweep::staged_pdf(*this); }},
      {"save_base64_as", {{"destination", (home().path() / "copia.bin").string()}, {"dataBase64", "AQID"}}},
      {"save_temp_file_as",
       {{"source", (A4Sweep::folder(*this) / "barrido.pdf").string()},
        {"destination", (home().path() / "copia.pdf").string()}},
       [this] { A4Sweep::staged_pdf(*this); }},
      {"save_text_file_as", {{"destination", (home().path() / "notas.txt").string()}, {"content", "hola"}}},
      {"write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}, {"filePrefix", "barrido"}}},
  };
}
