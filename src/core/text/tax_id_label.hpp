// The label printed before a business's identification: a ten-digit number is
// a personal cédula, anything else is shown as a RUC.
#pragma once

#include <string_view>

namespace mq::text {

inline std::string_view tax_id_label(std::string_view id) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!id.empty() && blank(id.front())) id.remove_prefix(1);
  while (!id.empty() && blank(id.back())) id.remove_suffix(1);
  if (id.size() != 10) return "RUC";
  for (char c : id) {
    if (c < '0' || c > '9') return "RUC";
  }
  return "C.I.";
}

}  // namespace mq::text
