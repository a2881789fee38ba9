// An A4 document made into a PDF by the engine as the headless program runs
// it (no window: the browser fallback, with its temporary files, profile and
// checks), against a plain Chromium print of the same HTML file with the same
// arguments. Compare the pair as a ratio; both skip when Chromium is absent.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "commands/printing/a4/a4.hpp"

// Two benchmarks share one generated page and one kind of temporary folder. The first hands the
// page to the engine as a string and times the call that leaves a PDF file; the second writes the
// page to disk before its loop, then times a spawned browser from launch to exit. Each loop
// deletes its PDF inside the timed part, so no iteration finds the file of the one before.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kBenchChromium = "/usr/bin/chromium";

std::string a4_bench_html() {
  std::string rows;
  for (int i = 1; i <= 40; ++i) {
    rows += fmt::format("<tr><td>{}</td><td>Producto de prueba número {}</td><td>$ {}.50</td></tr>", i, i, i * 3);
  }
  // Only the rows go through fmt; the rest is joined with +, so the CSS braces need no doubling.
  // Row 3 ends in "$ 9.50".
  return "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><style>@page{size:A4;margin:14mm}"
         "table{width:100%;border-collapse:collapse}td{border-bottom:1px solid #ccc;padding:4px}</style></head>"
         "<body><h1>Factura 001-002-000000123</h1><table>" +
         rows + "</table></body></html>";
}

struct A4BenchFolder {
  // The name holds only the process id, so both benchmarks get the same path and leftovers are
  // cleared first. XDG_RUNTIME_DIR then points here for the whole process, replacing any earlier
  // value.
  A4BenchFolder() : path(fs::temp_directory_path() / fmt::format("mq-a4-bench-{}", ::getpid())) {
    fs::remove_all(path);
    fs::create_directories(path);
    ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  }
  ~A4BenchFolder() { fs::remove_all(path); }
  fs::path path;
};

void BM_EnginePdfThroughBrowser(benchmark::State& state) {
  if (!fs::exists(kBenchChromium)) {
    state.SkipWithError("chromium is not installed");
    return;
  }
  A4BenchFolder folder;
  // Declared after the folder, so the engine is destroyed before the folder is deleted.
  mq::a4::A4Engine engine;
  engine.for_test_use_browsers({kBenchChromium});
  const std::string html = a4_bench_html();
  // A4 in inches: 210 / 25.4 = 8.2677 and 297 / 25.4 = 11.6929; 14 / 25.4 = 0.5512 matches the
  // margin of the page's @page rule.
  const mq::a4::PdfPageSettings a4{8.267716535433072, 11.692913385826772, 0.5511811023622047, true};
  const fs::path out = folder.path / "engine.pdf";
  for (auto _ : state) {
    auto made = mq::a4::render_html_to_pdf(engine, html, out, a4);
    if (!made.ok()) state.SkipWithError(made.error().message.c_str());
    fs::remove(out);
  }
}
BENCHMARK(BM_EnginePdfThroughBrowser)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));

void BM_PlainChromiumPrint(benchmark::State& state) {
  if (!fs::exists(kBenchChromium)) {
    state.SkipWithError("chromium is not installed");
    return;
  }
  A4BenchFolder folder;
  const fs::path html = folder.path / "documento.html";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // browser reads it.
  std::ofstream(html) << a4_bench_html();
  const fs::path out = folder.path / "plain.pdf";
  int run = 0;
  for (auto _ : state) {
    // Every run gets an unused profile folder (profile-0, profile-1, ...), so none starts with the
    // cache of the last; they lie in the temporary folder and go with it.
    std::vector<std::string> args = {kBenchChromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-pdf-header-footer",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--no-first-run",
                                     "--disable-quic",
                                     fmt::format("--user-data-dir={}/profile-{}", folder.path.string(), run++),
                                     "--print-to-pdf=" + out.string(),
                                     html.string()};
    std::vector<char*> argv;
    // The pointers refer into args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Zero means the child was started; waiting for it makes the iteration cover the whole print
    // and reaps the process.
    if (::posix_spawn(&pid, kBenchChromium, &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    fs::remove(out);
  }
}
BENCHMARK(BM_PlainChromiumPrint)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));

}  // namespace
