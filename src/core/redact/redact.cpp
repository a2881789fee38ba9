#include "core/redact/redact.hpp"

#include <cassert>
#include <initializer_list>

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
  o.set_log_errors(false);  // the patterns are fixed; the assert below checks them
  return o;
}

constexpr std::string_view kSecretKeys =
    "token|access_token|refresh_token|api_key|apikey|password|contrasena|contraseña|clave|pin|secret"
    "|signature|firma|p12";

struct Rules {
  RE2 bearer{cat({"(?i)bearer[", kSpace, "]+[", kWord, R"(\-.=+/]{16,})"}), rule_options()};
  // Nothing is required before the key, so "user_pin" and "x_token" are caught.
  RE2 secret_pair{cat({R"re((?i)("?)()re", kSecretKeys, R"re()("?)([)re", kSpace, "]*[:=][", kSpace,
                       R"re(]*)"?[^",;})re", kSpace, R"re(]+"?)re"}),
                  rule_options()};
  // Rules of redact_credentials only. Log lines are prose: a secret word
  // followed by ":" ("get_local_signature: no se pudo ...") is no field, so
  // keys count only in JSON (quoted, also inside an escaped JSON text) or
  // before "=".
  RE2 authorization{R"re((?i)(authorization(?:\\?")?[ \t]*[:=][ \t]*))re"
                    R"re((?:"(?:[^"\\]|\\.)*"|\\"(?:[^"\\]|\\[^"])*\\"|[^\r\n",;}\\]+))re",
                    rule_options()};
  RE2 any_bearer{cat({R"((?i)\bbearer[)", kSpace, "]+[", kWord, R"(\-.=+/~]+)"}), rule_options()};
  RE2 json_secret{cat({R"re((?i)("[^"\\]*(?:)re", kSecretKeys, R"re()")([)re", kSpace, "]*:[", kSpace,
                       R"re(]*)(?:"(?:[^"\\]|\\.)*"|[^",}\]\s]+))re"}),
                  rule_options()};
  RE2 escaped_json_secret{cat({R"re((?i)(\\"[^"\\]*(?:)re", kSecretKeys, R"re()\\")([)re", kSpace, "]*:[", kSpace,
                               R"re(]*)(?:\\"(?:[^"\\]|\\[^"])*\\"|[^",}\]\s\\]+))re"}),
                          rule_options()};
  RE2 assigned_secret{cat({"(?i)(", kSecretKeys, R"re()([)re", kSpace, "]*=[", kSpace, R"re(]*)[^&",;}\s]+)re"}),
                      rule_options()};
  RE2 base64_run{R"([A-Za-z0-9+/=]{40,})", rule_options()};
  RE2 email_user{cat({"[", kWord, R"(.+\-]+@([)", kWord, R"(\-]+\.[)", kWord, R"(.\-]+))"}),
                 rule_options()};
  RE2 word_run{cat({"([", kWord, "]+)"}), rule_options()};
  RE2 ten_digits{R"(\p{Nd}{10})", rule_options()};
  RE2 maskable_digits{R"((\p{Nd}{2})\p{Nd}{6,9}(\p{Nd}{2}))", rule_options()};
  RE2 user_folder{R"((?i)([A-Z]:\\Users\\)[^\\/]+)", rule_options()};

  Rules() {
    assert(bearer.ok() && secret_pair.ok() && base64_run.ok() && email_user.ok() &&
           word_run.ok() && ten_digits.ok() && maskable_digits.ok() && user_folder.ok() &&
           authorization.ok() && any_bearer.ok() && json_secret.ok() && escaped_json_secret.ok() &&
           assigned_secret.ok());
  }
};

const Rules& rules() {
  static const Rules r;  // built once, then shared read-only by every thread
  return r;
}

re2::StringPiece piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

// A run of 10 to 13 digits between word boundaries keeps its first and last two
// digits. Digits are word characters, so such a run is exactly a maximal run of
// word characters made only of 10 to 13 digits: "ñ1234567890" and
// "1234567890ñ" stay, having no boundary next to the digits.
void mask_digit_runs(std::string& text, const Rules& r) {
  if (!RE2::PartialMatch(text, r.ten_digits)) return;
  std::string out;
  bool changed = false;
  re2::StringPiece rest = piece(text);
  const char* copied_to = text.data();
  re2::StringPiece run, first, last;
  while (RE2::FindAndConsume(&rest, r.word_run, &run)) {
    if (!RE2::FullMatch(run, r.maskable_digits, &first, &last)) continue;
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

}  // namespace

std::string redact_text(std::string_view text) {
  if (text.empty()) return {};
  const Rules& r = rules();
  // GlobalReplace rewrites only when its rule matches.
  std::string out(text);
  RE2::GlobalReplace(&out, r.bearer, "Bearer ***");
  RE2::GlobalReplace(&out, r.secret_pair, R"(\1\2\3\4***)");
  RE2::GlobalReplace(&out, r.base64_run, "***");
  RE2::GlobalReplace(&out, r.email_user, R"(***@\1)");
  mask_digit_runs(out, r);
  RE2::GlobalReplace(&out, r.user_folder, R"(\1***)");
  return out;
}

std::string redact_credentials(std::string_view text) {
  if (text.empty()) return {};
  const Rules& r = rules();
  std::string out(text);
  RE2::GlobalReplace(&out, r.authorization, R"(\1***)");
  RE2::GlobalReplace(&out, r.any_bearer, "Bearer ***");
  RE2::GlobalReplace(&out, r.json_secret, R"(\1\2***)");
  RE2::GlobalReplace(&out, r.escaped_json_secret, R"(\1\2***)");
  RE2::GlobalReplace(&out, r.assigned_secret, R"(\1\2***)");
  return out;
}

}  // namespace mq::redact
