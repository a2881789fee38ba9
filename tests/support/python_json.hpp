// Python's json module as an independent oracle of the stored JSON texts.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace mq::testing {

// The JSON text re-serialised by Python: keys sorted, compact, UTF-8 kept.
// `scratch` is a file the text is written to for Python to read.
inline std::string python_sorted_compact(const std::filesystem::path& scratch, const std::string& text) {
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out << text;
  }
  const std::string command =
      "/usr/bin/python3 -c 'import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1], "
      "encoding=\"utf-8\")), sort_keys=True, separators=(\",\", \":\"), ensure_ascii=False))' '" +
      scratch.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<python did not start>";
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

}  // namespace mq::testing
