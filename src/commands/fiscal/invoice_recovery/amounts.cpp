// Canonical amount texts and the one-day rule of the attempt evidence.
#include <algorithm>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::invoice_recovery {

namespace {

// Empty text passes too, so a caller that needs at least one digit tests for that itself.
bool all_ascii_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

}  // namespace

// Builds a form for comparing amounts, not for showing them. Zeros are stripped from both ends and
// the point stays, so "12", "12.0" and "012.00" all give "12.", "0.50" gives "0.5", and every zero
// gives "0.00".
std::optional<std::string> canonical_amount(std::string_view raw) {
  std::string_view text = text::trim_unicode_space(raw);
  if (text.starts_with("-")) {
    const std::string_view rest = text.substr(1);
    // A minus sign is accepted on a zero alone: "-0.00" reads as "0.00", while "-5" gives nothing.
    // The second search asks for a real digit, so "-" and "-." are refused as well.
    const bool zero = !rest.empty() && rest.find_first_not_of("0.") == std::string_view::npos &&
                      rest.find('0') != std::string_view::npos;
    if (!zero) return std::nullopt;
    text = rest;
  }
  const auto point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (fraction.find('.') != std::string_view::npos) return std::nullopt;
  // ".5" is refused for its empty whole part, while "5." passes because an empty fraction counts
  // as digits. Signs, exponents and thousands separators end here too.
  if (whole.empty() || !all_ascii_digits(whole) || !all_ascii_digits(fraction)) return std::nullopt;
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Both parts stripped to nothing means the amount was made of zeros.
  if (whole.empty() && fraction.empty()) return std::string("0.00");
  return std::string(whole.empty() ? "0" : whole) + "." + std::string(fraction);
}

// Works on a copy. An amount that is missing, not a string or unreadable stays as it was, so two
// unreadable amounts still compare by their raw text.
json::Json canonical_content(const json::Json& content) {
  json::Json out = content;
  if (!out.is_object()) return out;
  for (const char* key : {"total", "subtotal", "discount"}) {
    auto found = out.find(key);
    if (found == out.end() || !found->is_string()) continue;
    if (auto canonical = canonical_amount(found->get_ref<const std::string&>())) *found = *canonical;
  }
  return out;
}

std::optional<std::string> totals_amount(const json::Json& payload, std::string_view field) {
  json::Json value = nullptr;
  if (payload.is_object()) {
    auto totals = payload.find("totales");
    if (totals != payload.end() && totals->is_object()) {
      auto found = totals->find(std::string(field));
      if (found != totals->end()) value = *found;
    }
  }
  // Numbers go through their JSON text, so 12.5 and "12.50" both give "12.5". A missing field is
  // still null here, and its text "null" is no amount, so the result is empty.
  return canonical_amount(value.is_string() ? value.get<std::string>() : value.dump());
}

std::string attempt_marker_id(FiscalTable table, std::string_view local_id) {
  if (table == FiscalTable::Sales) return std::string(local_id);
  // The prefix keeps a credit note's marker apart from that of a sale with the same local id.
  return "credit_note:" + std::string(local_id);
}

// Measures from the later of the two attempts. With no attempt recorded the answer is false,
// because there is nothing to count a day from.
bool aged_past_attempts(const std::optional<std::string>& last_attempt,
                        const std::optional<std::string>& durable_attempt, time::TimePoint at) {
  std::optional<time::TimePoint> latest;
  for (const auto& text : {last_attempt, durable_attempt}) {
    if (!text) continue;
    const auto parsed = time::parse_rfc3339(*text);
    // One unreadable time makes the whole answer false, even when the other is old enough: the
    // unreadable one might be the more recent.
    if (!parsed) return false;
    latest = latest ? std::max(*latest, *parsed) : *parsed;
  }
  return latest && at - *latest >= std::chrono::hours(24);
}

std::optional<std::int64_t> identity_secuencial(const json::Json& identity) {
  if (!identity.is_object()) return std::nullopt;
  auto found = identity.find("secuencial");
  if (found == identity.end()) return std::nullopt;
  if (found->is_number_integer()) {
    // A larger unsigned value would not fit the signed result and would change its value in the
    // conversion below.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return found->get<std::int64_t>();
  }
  if (!found->is_string()) return std::nullopt;
  std::string_view text = found->get_ref<const std::string&>();
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Leading zeros are fine, so "000000123" reads as 123. A lone sign leaves empty text and is
  // refused.
  if (text.empty() || !all_ascii_digits(text)) return std::nullopt;
  // Accumulated negatively so INT64_MIN reads and an overflow is caught.
  std::int64_t value = 0;
  for (char ch : text) {
    const int digit = ch - '0';
    // Tests before multiplying, since signed overflow is undefined. The division truncates toward
    // zero: at -922337203685477580 a following 8 still fits and lands on INT64_MIN, while a 9 is
    // refused.
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart, so negating it would overflow.
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

// Unlike identity_secuencial, a number written as text is not read. A null or absent id gives
// nothing, which load_issuer_ruc turns into its search for the 'sridata' issuer.
std::optional<std::int64_t> identity_ruc_adicional(const json::Json& identity) {
  if (!identity.is_object()) return std::nullopt;
  auto found = identity.find("ruc_adicional_id");
  if (found == identity.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return found->get<std::int64_t>();
}

}  // namespace mq::invoice_recovery
