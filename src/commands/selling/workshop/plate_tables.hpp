// The character tables of the plate rule, generated at build time from
// python3's Unicode data (cmake/plate_tables.py): what str.isalnum keeps and
// what str.upper makes of it.
#pragma once

#include <cstddef>

namespace mq::workshop::plate_tables {

struct CodeRange {
  char32_t first;
  char32_t last;
};
// Up to three code points; unused ones are 0.
struct UpperMapping {
  char32_t from;
  char32_t to[3];
};

// Both sorted by code point.
extern const CodeRange kAlnumRanges[];
extern const std::size_t kAlnumRangeCount;
extern const UpperMapping kUpperMappings[];
extern const std::size_t kUpperMappingCount;

}  // namespace mq::workshop::plate_tables
