#include "core/redact/redact.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <initializer_list>
#include <mutex>
#include <optional>

#include <re2/re2.h>

#include "core/text/regex_classes.hpp"

namespace mq::redact {
namespace {

// Names, e-mail users and tokens arrive in any script: the classes have
// their Unicode meanings; digits are \p{Nd}.
constexpr std::string_view kWord = text::kRegexWordClass;
constexpr std::string_view kSpace = text::kRegexSpaceClass;

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}

RE2::Options rule_options() {
  RE2::Options o;
  o.set_log_errors(false);  // the patterns are fixed; rule() asserts they compile
  return o;
}

constexpr std::string_view kSecretKeys =
    "token|access_token|refresh_token|api_key|apikey|api-key|password|contrasena|contraseña|clave|pin|secret"
    "|signature|firma|p12|session|pass|passwd|pwd|passphrase|secret_key|auth|authorization";

// The secret words as a URL encoding may write them, once or more: "_" as
// "%5F", "-" as "%2D", "ñ" as "%C3%B1" ("%255F" twice...).
std::string encoded_secret_keys() {
  std::string out;
  for (std::size_t i = 0; i < kSecretKeys.size(); ++i) {
    const char c = kSecretKeys[i];
    if (c == '_') {
      out += "(?:_|%(?:25)*5F)";
    } else if (c == '-') {
      out += "(?:-|%(?:25)*2D)";
    } else if (kSecretKeys.substr(i).starts_with("ñ")) {
      out += "(?:ñ|%(?:25)*C3%(?:25)*B1)";
      i += std::string_view("ñ").size() - 1;
    } else {
      out += c;
    }
  }
  return out;
}

enum class Rule {
  Bearer,
  SecretPair,
  // Rules of redact_credentials only. Log lines are prose: a secret word
  // followed by ":" ("get_local_signature: no se pudo ...") is no field, so
  // keys count only in JSON (quoted, also inside an escaped JSON text) or
  // before "=".
  Authorization,
  AnyBearer,
  JsonSecret,
  EscapedJsonSecret,
  AssignedSecret,
  // A secret key and its value written URL-encoded ("password%3Dx",
  // "%22pin%22%3A%221234%22"): the value runs to the next encoded quote.
  EncodedSecret,
  // Headers whose whole value is a credential ("X-Api-Key: ...",
  // "Cookie: a=1; laravel_session=..."): masked to the end of the line.
  SecretHeader,
  // An XML element named by a secret word: "<password>x</password>",
  // "<ns:clave_firma attr='1'>x</ns:clave_firma>".
  XmlSecret,
  // The same element URL-encoded once or more: "%3Cpassword%3Ex%3C%2F…".
  EncodedXmlSecret,
  // openssl's inline pass phrase: "-passin pass:x", "-passout pass:x".
  InlinePass,
  // The head of a secret member whose value is a list or an object: the
  // value is then masked whole by mask_container_values.
  JsonSecretContainer,
  Basic,
  Base64Run,
  EmailUser,
  WordRun,
  TenDigits,
  MaskableDigits,
  UserFolder,
  SecretKeyName,
  Count,
};

std::string rule_pattern(Rule rule) {
  switch (rule) {
    case Rule::Bearer:
      return cat({"(?i)bearer[", kSpace, "]+[", kWord, R"(\-.=+/]{16,})"});
    case Rule::SecretPair:
      // Nothing is required before the key, so "user_pin" and "x_token" are caught.
      return cat({R"re((?i)("?)()re", kSecretKeys, R"re()("?)([)re", kSpace, "]*[:=][", kSpace,
                  R"re(]*)"?[^",;})re", kSpace, R"re(]+"?)re"});
    case Rule::Authorization:
      return R"re((?i)(authorization(?:\\?")?[ \t]*[:=][ \t]*))re"
             R"re((?:"(?:[^"\\]|\\.)*"|\\"(?:[^"\\]|\\[^"])*\\"|[^\r\n",;}\\]+))re";
    case Rule::AnyBearer:
      return cat({R"((?i)\bbearer[)", kSpace, "]+[", kWord, R"(\-.=+/~]+)"});
    case Rule::JsonSecret:
      return cat({R"re((?i)("[^"\\]*(?:)re", kSecretKeys, R"re()")([)re", kSpace, "]*:[", kSpace,
                  R"re(]*)(?:"(?:[^"\\]|\\.)+"|[^",}\]\s]+))re"});
    case Rule::EscapedJsonSecret:
      // JSON escaped once or more (a JSON text in a string of a JSON text in
      // a string...): the quotes have backslashes before them, as many as
      // the depth asks. A value ends at the next quote, whatever its depth.
      return cat({R"re((?i)(\\+"[^"\\]*(?:)re", kSecretKeys, R"re()\\+")([)re", kSpace, "]*:[", kSpace,
                  R"re(]*)(?:\\+"[^"]*"|[^",}\]\s\\]+))re"});
    case Rule::AssignedSecret:
      return cat({"(?i)(", kSecretKeys, R"re()([)re", kSpace, "]*=[", kSpace, R"re(]*)[^&",;})re", kSpace, "]+"});
    case Rule::EncodedSecret:
      // Encoded once or more: "%3D", "%253D", "%25253D"... A value's
      // characters run to an encoded quote at any depth.
      return cat({"(?i)(", encoded_secret_keys(),
                  R"re()((?:%(?:25)*22)?(?:%(?:25)*20|\+)*%(?:25)*3[AD](?:%(?:25)*20|\+)*(?:%(?:25)*22)?))re"
                  // A list or an object runs to its last encoded closing
                  // bracket before the parameter ends.
                  R"re((?:%(?:25)*(?:5B|7B)[^&\s]*%(?:25)*(?:5D|7D)|)re"
                  R"re((?:%(?:25)*(?:[013-9A-F][0-9A-F]|2[013-46-9A-F])|[^%&",;}\s])+))re"});
    case Rule::SecretHeader:
      return R"re((?i)((?:x-api-key|api-key|x-auth-token|x-session-token|set-cookie|cookie)(?:\\?")?[ \t]*[:=][ \t]*))re"
             R"re((?:"(?:[^"\\]|\\.)*"|\\"(?:[^"\\]|\\[^"])*\\"|[^\r\n"\\]+))re";
    case Rule::XmlSecret:
      return cat({R"re((?i)(<[A-Za-z0-9_.:\-]*(?:)re", kSecretKeys, R"re()(?:[ \t\r\n][^<>]*)?>)[^<]+)re"});
    case Rule::EncodedXmlSecret:
      // The value runs to the next encoded "<" at any depth.
      return cat({R"re((?i)(%(?:25)*3C(?:[A-Za-z0-9_.:\-]|%(?:25)*(?:5F|2D|3A))*(?:)re", encoded_secret_keys(),
                  R"re()%(?:25)*3E))re"
                  R"re((?:%(?:25)*(?:[0-24-9A-F][0-9A-F]|3[0-9ABD-F])|[^%<&",;\s])+)re"});
    case Rule::InlinePass:
      return R"re((?i)(\bpass:)[^\s"',;&]+)re";
    case Rule::JsonSecretContainer:
      return cat({R"re((?i)(\\*"[^"\\]*(?:)re", kSecretKeys, R"re()\\*")[)re", kSpace, "]*:[", kSpace,
                  R"re(]*[\[{])re"});
    case Rule::Basic:
      return cat({R"((?i)\bbasic[)", kSpace, R"(]+[A-Za-z0-9+/]{4,}={0,2})"});
    case Rule::Base64Run:
      return R"([A-Za-z0-9+/=]{40,})";
    case Rule::EmailUser:
      return cat({"[", kWord, R"(.+\-]+@([)", kWord, R"(\-]+\.[)", kWord, R"(.\-]+))"});
    case Rule::WordRun:
      return cat({"([", kWord, "]+)"});
    case Rule::TenDigits:
      return R"(\p{Nd}{10})";
    case Rule::MaskableDigits:
      return R"((\p{Nd}{2})\p{Nd}{6,9}(\p{Nd}{2}))";
    case Rule::UserFolder:
      return R"((?i)([A-Z]:\\Users\\)[^\\/]+)";
    case Rule::SecretKeyName:
      // The key rules above take a key as secret when it ends in a secret
      // word, blanks after it aside.
      return cat({"(?i)(?:", kSecretKeys, ")[", kSpace, R"(]*\z)"});
    case Rule::Count:
      break;
  }
  return {};
}

// Each rule is compiled on its first use, then shared read-only by every
// thread: the Unicode classes make some of them cost milliseconds (the
// bearer rule's counted class tens of them), and most texts, start-up log
// lines among them, never reach most rules (see may_match).
const RE2& rule(Rule which) {
  constexpr auto kRules = static_cast<std::size_t>(Rule::Count);
  static std::array<std::once_flag, kRules> compiled_once;
  static std::array<std::optional<RE2>, kRules> compiled;
  const auto i = static_cast<std::size_t>(which);
  std::call_once(compiled_once[i], [&] {
    compiled[i].emplace(rule_pattern(which), rule_options());
    assert(compiled[i]->ok());  // the patterns are fixed
  });
  return *compiled[i];
}

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// ASCII letters compared without case. The rules' (?i) also folds U+212A
// into "k" and U+017F into "s"; the words looked for here have neither.
bool has_word(std::string_view text, std::string_view lower_word) {
  const auto found = std::search(text.begin(), text.end(), lower_word.begin(), lower_word.end(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
  return found != text.end();
}

// Whether `text` holds what every match of the rule must hold: a text
// without it is left alone without compiling the rule.
bool may_match(Rule which, std::string_view text) {
  switch (which) {
    case Rule::Bearer:
    case Rule::AnyBearer:
      return has_word(text, "bearer");
    case Rule::SecretPair:
      return text.find_first_of(":=") != std::string_view::npos;
    case Rule::Authorization:
      return has_word(text, "authorization");
    case Rule::JsonSecret:
      return holds(text, "\"") && holds(text, ":");
    case Rule::EscapedJsonSecret:
      return holds(text, "\\\"");
    case Rule::AssignedSecret:
      return holds(text, "=");
    case Rule::EncodedSecret:
      return holds(text, "%");
    case Rule::SecretHeader:
      return has_word(text, "key") || has_word(text, "cookie") || has_word(text, "token");
    case Rule::XmlSecret:
      return holds(text, "<");
    case Rule::EncodedXmlSecret:
      return holds(text, "%");
    case Rule::InlinePass:
      return has_word(text, "pass:");
    case Rule::JsonSecretContainer:
      return holds(text, "\"") && text.find_first_of("[{") != std::string_view::npos;
    case Rule::Basic:
      return has_word(text, "basic");
    case Rule::EmailUser:
      return holds(text, "@");
    case Rule::UserFolder:
      return holds(text, "\\");
    default:
      return true;
  }
}

// GlobalReplace rewrites only when its rule matches.
void mask_all(std::string& text, Rule which, std::string_view rewrite) {
  if (!may_match(which, text)) return;
  RE2::GlobalReplace(&text, rule(which), re2::StringPiece(rewrite.data(), rewrite.size()));
}

re2::StringPiece piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

// A run of 10 to 13 digits between word boundaries keeps its first and last two
// digits. Digits are word characters, so such a run is exactly a maximal run of
// word characters made only of 10 to 13 digits: "ñ1234567890" and
// "1234567890ñ" stay, having no boundary next to the digits.
void mask_digit_runs(std::string& text) {
  if (!RE2::PartialMatch(text, rule(Rule::TenDigits))) return;
  std::string out;
  bool changed = false;
  re2::StringPiece rest = piece(text);
  const char* copied_to = text.data();
  re2::StringPiece run, first, last;
  const RE2& word_run = rule(Rule::WordRun);
  const RE2& maskable = rule(Rule::MaskableDigits);
  while (RE2::FindAndConsume(&rest, word_run, &run)) {
    if (!RE2::FullMatch(run, maskable, &first, &last)) continue;
    if (!changed) {
      out.reserve(text.size());
      changed = true;
    }
    out.append(copied_to, static_cast<std::size_t>(run.data() - copied_to));
    out.append(first.data(), first.size());
    out.append("*******");
    out.append(last.data(), last.size());
    copied_to = run.data() + run.size();
  }
  if (!changed) return;
  out.append(copied_to, static_cast<std::size_t>(text.data() + text.size() - copied_to));
  text.swap(out);
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_base64(char c) { return is_alnum(c) || c == '+' || c == '/'; }

// Base64 too short for the 40-character rule: a padded run ("aG9sYQ==") of
// two kinds of characters among digits, capitals and small letters, or a
// run of 16 or more letters and digits with two or more of each kind ("a
// Bearerabc012..." word has one capital). Words, numbers,
// hexadecimal hashes and paths have fewer kinds or break the run.
void mask_short_base64(std::string& text) {
  std::string out;
  bool changed = false;
  std::size_t copied_to = 0;
  std::size_t i = 0;
  const auto mask = [&](std::size_t from, std::size_t to) {
    if (!changed) out.reserve(text.size());
    changed = true;
    out.append(text, copied_to, from - copied_to);
    out.append("***");
    copied_to = to;
  };
  // The kinds of characters a run has at least `each` of.
  const auto kinds = [&](std::size_t from, std::size_t to, int each) {
    int digit = 0, upper = 0, lower = 0;
    for (std::size_t k = from; k < to; ++k) {
      const char c = text[k];
      digit += c >= '0' && c <= '9';
      upper += c >= 'A' && c <= 'Z';
      lower += c >= 'a' && c <= 'z';
    }
    return int(digit >= each) + int(upper >= each) + int(lower >= each);
  };
  while (i < text.size()) {
    if (!is_base64(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_base64(text[end])) ++end;
    std::size_t padded = end;
    while (padded < text.size() && padded - end < 2 && text[padded] == '=') ++padded;
    const bool closed = padded == text.size() || (!is_alnum(text[padded]) && text[padded] != '=');
    if (padded > end && closed && padded - i >= 8 && (padded - i) % 4 == 0 && kinds(i, end, 1) >= 2) {
      mask(i, padded);
      i = padded;
      continue;
    }
    // Unpadded: each run of letters and digits on its own, so a path's
    // folders are judged one by one.
    for (std::size_t k = i; k < end;) {
      std::size_t run = k;
      while (run < end && is_alnum(text[run])) ++run;
      if (run - k >= 16 && kinds(k, run, 2) == 3) mask(k, run);
      k = run == k ? k + 1 : run;
    }
    i = end;
  }
  if (!changed) return;
  out.append(text, copied_to, std::string::npos);
  text.swap(out);
}

// A secret member's value that is a list or an object, masked whole: from
// its opening bracket to the one that closes it. Brackets inside strings are
// skipped in plain JSON; in escaped JSON every bracket counts. A value never
// closed is masked to the end of the text, the safe side.
void mask_container_values(std::string& text) {
  if (!may_match(Rule::JsonSecretContainer, text)) return;
  std::string out;
  re2::StringPiece rest = piece(text);
  const char* copied_to = text.data();
  const char* const end = text.data() + text.size();
  re2::StringPiece head;
  bool changed = false;
  while (RE2::FindAndConsume(&rest, rule(Rule::JsonSecretContainer), &head)) {
    const char* open = rest.data() - 1;
    // Backslashes before the key's quote: the JSON is escaped, its strings
    // cannot be told apart, every bracket counts.
    const bool escaped = !head.empty() && head[0] == '\\';
    const char* at = open;
    int depth = 0;
    bool in_string = false;
    for (; at < end; ++at) {
      const char c = *at;
      if (!escaped && in_string) {
        if (c == '\\' && at + 1 < end) ++at;
        else if (c == '"') in_string = false;
        continue;
      }
      if (!escaped && c == '"') in_string = true;
      else if (c == '[' || c == '{') ++depth;
      else if ((c == ']' || c == '}') && --depth == 0) break;
    }
    const char* after = at < end ? at + 1 : end;
    out.append(copied_to, static_cast<std::size_t>(open - copied_to));
    // Written as every masked value is, whatever its type was.
    out.append("***");
    copied_to = after;
    changed = true;
    rest = re2::StringPiece(after, static_cast<std::size_t>(end - after));
  }
  if (!changed) return;
  out.append(copied_to, static_cast<std::size_t>(end - copied_to));
  text.swap(out);
}

// The shapes masked whatever else a text holds, the same in every output:
// a secret member's list or object, the credential headers, XML elements,
// openssl's pass phrase.
void mask_shapes(std::string& out) {
  mask_container_values(out);
  mask_all(out, Rule::Authorization, R"(\1***)");
  mask_all(out, Rule::SecretHeader, R"(\1***)");
  mask_all(out, Rule::XmlSecret, R"(\1***)");
  mask_all(out, Rule::EncodedXmlSecret, R"(\1***)");
  mask_all(out, Rule::InlinePass, R"(\1***)");
}

// What every rule of credentials does, in its order.
void mask_credentials(std::string& out) {
  mask_shapes(out);
  mask_all(out, Rule::AnyBearer, "Bearer ***");
  mask_all(out, Rule::JsonSecret, R"(\1\2***)");
  mask_all(out, Rule::EscapedJsonSecret, R"(\1\2***)");
  mask_all(out, Rule::AssignedSecret, R"(\1\2***)");
  mask_all(out, Rule::EncodedSecret, R"(\1\2***)");
}

}  // namespace

std::string redact_text(std::string_view text) {
  if (text.empty()) return {};
  std::string out(text);
  mask_credentials(out);
  mask_all(out, Rule::Bearer, "Bearer ***");
  mask_all(out, Rule::Basic, "Basic ***");
  mask_all(out, Rule::SecretPair, R"(\1\2\3\4***)");
  mask_all(out, Rule::EncodedSecret, R"(\1\2***)");
  mask_all(out, Rule::Base64Run, "***");
  mask_short_base64(out);
  mask_all(out, Rule::EmailUser, R"(***@\1)");
  mask_digit_runs(out);
  mask_all(out, Rule::UserFolder, R"(\1***)");
  return out;
}

bool is_secret_key_name(std::string_view key) {
  return RE2::PartialMatch(piece(key), rule(Rule::SecretKeyName));
}

std::string redact_json_members(std::string_view text) {
  if (text.empty()) return {};
  std::string out(text);
  mask_container_values(out);
  mask_all(out, Rule::JsonSecret, R"(\1\2***)");
  mask_all(out, Rule::EscapedJsonSecret, R"(\1\2***)");
  return out;
}

std::string redact_credentials(std::string_view text) {
  if (text.empty()) return {};
  std::string out(text);
  mask_credentials(out);
  return out;
}

}  // namespace mq::redact
