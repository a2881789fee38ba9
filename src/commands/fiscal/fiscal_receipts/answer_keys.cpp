// The access keys an answer names: the key's own check digit, the keys an
// authorised XML carries, and the marker of an answer that named another
// document.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_table.hpp"
#include "core/json/json.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::fiscal_receipts {

namespace {

// The text between every `open` and the next `close`, in order.
void collect_between(std::string_view xml, std::string_view open, std::string_view close,
                     std::vector<std::string>& out) {
  // Each search resumes after the last close, so matches never overlap. An open without a close
  // ends the scan and keeps what was found: "<a>1</a><a>2" yields only "1".
  for (std::size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at)) {
    at += open.size();
    const std::size_t end = xml.find(close, at);
    if (end == std::string_view::npos) return;
    out.emplace_back(text::trim_unicode_space(xml.substr(at, end - at)));
    at = end + close.size();
  }
}

// Looks for the phrase anywhere in the folded text, so words around it do not matter.
bool is_registered_key_text(std::string_view text) {
  return folded_sri_text(text).find("CLAVE ACCESO REGISTRADA") != std::string::npos;
}

}  // namespace

// Modulo 11 check over the first 48 digits; anything but exactly 49 ASCII digits fails.
bool access_key_check_digit_holds(std::string_view key) {
  if (key.size() != 49 || !std::all_of(key.begin(), key.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return false;
  }
  int sum = 0;
  int weight = 2;
  // Runs from the digit next to the check digit leftwards, with weights 2 to 7 repeating.
  for (std::size_t i = 48; i-- > 0;) {
    sum += (key[i] - '0') * weight;
    weight = weight == 7 ? 2 : weight + 1;
  }
  const int r = sum % 11;
  // Remainder 1 would give 10, which is no single digit, so 0 and 1 stand for themselves. If the
  // 48th digit is 1 and all before it are 0, the sum is 2 and the check digit is 9.
  const int check = r <= 1 ? r : 11 - r;
  return key[48] - '0' == check;
}

std::vector<std::string> authorised_xml_access_keys(std::string_view xml) {
  std::vector<std::string> keys;
  // The signed document sits inside the authorisation as CDATA or escaped.
  collect_between(xml, "<claveAcceso>", "</claveAcceso>", keys);
  // The escaped form is collected second, so keys come grouped by form, not by place in the text,
  // and repeated keys are kept.
  collect_between(xml, "&lt;claveAcceso&gt;", "&lt;/claveAcceso&gt;", keys);
  return keys;
}

// One matching message is enough. It matches by the phrase, in a plain string or in its mensaje,
// or by identificador 43, as a number or as text; items of other shapes are skipped.
bool answer_says_key_registered(const json::Json& data) {
  if (!data.is_object()) return false;
  auto list = data.find("mensajes");
  if (list == data.end() || !list->is_array()) return false;
  for (const auto& item : *list) {
    if (item.is_string() && is_registered_key_text(item.get_ref<const std::string&>())) return true;
    if (!item.is_object()) continue;
    auto id = item.find("identificador");
    if (id != item.end() && ((id->is_string() && text::trim_unicode_space(id->get_ref<const std::string&>()) == "43") ||
                             (id->is_number_integer() && id->get<std::int64_t>() == 43))) {
      return true;
    }
    auto text = item.find("mensaje");
    if (text != item.end() && text->is_string() && is_registered_key_text(text->get_ref<const std::string&>())) {
      return true;
    }
  }
  return false;
}

std::string unmatched_answer_prefix(std::int64_t empresa_id) {
  // The closing colon keeps companies apart: the prefix for 1 does not match the keys of 12.
  return fmt::format("fiscal_unmatched_answer:{}:", empresa_id);
}

std::string unmatched_answer_key(std::int64_t empresa_id, FiscalTable table, std::string_view local_id) {
  return fmt::format("{}{}:{}", unmatched_answer_prefix(empresa_id), fiscal_table_sql(table), local_id);
}

}  // namespace mq::fiscal_receipts
