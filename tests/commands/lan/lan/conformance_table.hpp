// What every LAN request and argument record must look like, written out by
// hand and kept apart from the declarations in src/, so a declaration that
// drifts (a key moved, a default lost, a name misspelt) is caught by the walk
// in conformance_walk_test.cpp rather than checked against itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/command/binding.hpp"

namespace mq::testing {

// Kinds: "text", "i64", "i32", "u8", "u32", "f64", "bool", "any", "list",
// "pair", "struct:Name", and "lenient" (an integer read from any value, never
// refused); a leading '?' is the optional kind (null gives none).
enum class ConformancePresence {
  Required,   // key must be there; in the array form its element too
  Optional,   // absent or null gives none; the array element must be there
  Defaulted,  // absent or left off the array's end gives the default
};

struct ConformanceKey {
  const char* key;
  const char* kind;
  ConformancePresence presence = ConformancePresence::Required;
  const char* default_json = nullptr;  // Defaulted only: the decoded value, as JSON text
  const char* alias = nullptr;         // a second key the field answers to
};

// A request record (command empty) or the argument record `Args` of one
// command (command set; its keys are the binding row's, in order).
struct ConformanceRecord {
  std::string name;
  std::string command;
  std::vector<ConformanceKey> keys;
  // Tells apart two request records of one name (each pull has its own
  // `Cursor`); empty for every other row.
  std::string tag = {};

  // The request record's name in lookups and test names.
  std::string label() const { return tag.empty() ? name : name + "_" + tag; }

  std::size_t largest_array() const { return keys.size(); }
  // Up to the last field that may not be left off.
  std::size_t smallest_array() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].presence != ConformancePresence::Defaulted) n = i + 1;
    }
    return n;
  }
};

const std::vector<ConformanceRecord>& conformance_table();

// The request record's row by its label, or nullptr.
const ConformanceRecord* conformance_row_named(const std::string& label);

// A value of the kind that no other kind of the table accepts, so a field
// read at the wrong position fails; a record's value is its shortest array.
std::string conformance_sample(const std::string& kind);
// What a decoding failure names as expected for a kind.
std::string conformance_expected_text(const std::string& kind);
// The array form of the first `length` fields (null past the last field).
std::string conformance_array_text(const ConformanceRecord& record, std::size_t length);
// The object form with every key but those in `left_out`; `extra` is added
// as it stands (one more member).
std::string conformance_object_text(const ConformanceRecord& record, const std::vector<std::string>& left_out,
                                    const std::string& extra = "");
// The binding row every unit registers for `command`, or nullptr while the
// command is not built.
const command::CommandRow* conformance_bound_row(const std::string& command);
// "struct Name with N element(s)".
std::string conformance_count_text(const ConformanceRecord& record);

}  // namespace mq::testing
