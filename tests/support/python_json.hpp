// Python's json module as an independent oracle of the stored JSON texts.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace mq::testing {

// What the shell command writes to its standard output.
inline std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<the command did not start>";
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Python's json.dumps of the JSON text with these arguments ("sort_keys=True,
// separators=(...)"), UTF-8 kept. `scratch` is a file the text is written to
// for Python to read.
inline std::string python_json_dumps(const std::filesystem::path& scratch, const std::string& text,
                                     const std::string& dumps_arguments) {
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out << text;
  }
  return command_output(
      "/usr/bin/python3 -c 'import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1], "
      "encoding=\"utf-8\")), " +
      dumps_arguments + ", ensure_ascii=False))' '" + scratch.string() + "'");
}

// The JSON text re-serialised by Python: keys sorted, compact, UTF-8 kept.
inline std::string python_sorted_compact(const std::filesystem::path& scratch, const std::string& text) {
  return python_json_dumps(scratch, text, "sort_keys=True, separators=(\",\", \":\")");
}

// The JSON text laid out by Python with two spaces per level, keys in their
// order.
inline std::string python_indented(const std::filesystem::path& scratch, const std::string& text) {
  return python_json_dumps(scratch, text, "indent=2");
}

}  // namespace mq::testing
