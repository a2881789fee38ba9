// How a refused emission is worded for the page: the SRI's known rejections
// read from the answer, and the payloads whose codes the page acts on.
#include <re2/re2.h>

#include <array>

#include "commands/fiscal/invoice/emission.hpp"
#include "core/json/writer.hpp"
#include "core/text/regex_classes.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::invoice {

namespace {

// The parts are views and are only read during the call; the returned string owns the joined
// pattern.
std::string rejection_pattern(std::initializer_list<std::string_view> parts) {
  std::string s = "(?i)";  // the searched text is compared in lower case
  for (std::string_view p : parts) s += p;
  return s;
}

// With logging off, a pattern that does not compile shows only through ok().
RE2::Options rejection_options() {
  RE2::Options o;
  o.set_log_errors(false);
  return o;
}

// The shared constant is the inside of a character class without its brackets, so they are added
// here to let a "+" follow it.
std::string space_class() {
  std::string c;
  c.push_back('[');
  c.append(text::kRegexSpaceClass);
  c.push_back(']');
  return c;
}

// The searched text and its fixed expressions, built once: outside text goes
// to RE2 only, which runs in linear time whatever it is given.
struct RejectionPatterns {
  // Must stay the first member: members are initialised in the order of declaration, and both
  // expressions below are built from it.
  const std::string s = space_class();
  // Matches "secuencial registrado" and "SECUENCIAL YA REGISTRADO", but not "secuencial fue
  // registrado": only "ya" may stand between the words.
  RE2 sequential_registered{rejection_pattern({"secuencial", s, "+(?:ya", s, "+)?registrado"}), rejection_options()};
  // Two alternatives: the key is registered ("clave de acceso registrada", with "de" optional), or
  // something is in process ("clave en proceso", "clave de acceso en procesamiento", "comprobante
  // en proceso").
  RE2 key_registered_or_in_process{
      rejection_pattern({"clave", s, "+(?:de", s, "+)?acceso", s, "+registrada|(?:clave(?:", s, "+(?:de", s,
                         "+)?acceso)?|comprobante)", s, "+en", s, "+proces(?:o|amiento)"}),
      rejection_options()};
};

const RejectionPatterns& rejection_patterns() {
  // A local static is built on first use, once even with several threads; matching against a const
  // RE2 can be shared between threads.
  static const RejectionPatterns patterns;
  return patterns;
}

// A missing member becomes the word "null", which none of the expressions matches. Lists and
// objects are written out whole, so a message nested in "mensajes" is searched too.
std::string rendered_member(const json::Json& body, std::string_view key) {
  if (!body.is_object()) return "null";
  auto it = body.find(key);
  return it == body.end() ? std::string("null") : json::write_text(*it);
}

// Ignores ASCII case but not spaces: "Devuelta" matches, "DEVUELTA " fails on its size.
// still_in_process is more lenient and trims first.
bool is_ascii_devuelta(std::string_view state) {
  constexpr std::string_view kWord = "devuelta";
  if (state.size() != kWord.size()) return false;
  for (std::size_t i = 0; i < state.size(); ++i) {
    char ch = state[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != kWord[i]) return false;
  }
  return true;
}

// A final authorisation outweighs the reception state: "RECIBIDA" together with "AUTORIZADO" is
// not in process. Otherwise the state is trimmed and upper-cased, so " en proceso " counts; an
// empty state does not.
bool still_in_process(const json::Json& body, std::string_view state) {
  const auto authorisation = string_member(body, "estado_autorizacion");
  if (authorisation && (*authorisation == "AUTORIZADO" || *authorisation == "NO AUTORIZADO")) return false;
  const std::string folded = text::unicode_upper(text::trim_unicode_space(state));
  constexpr std::array<std::string_view, 5> kOpen = {"DEVUELTA", "RECIBIDA", "PENDIENTE", "EN PROCESO",
                                                     "PROCESANDOSE"};
  for (std::string_view open : kOpen) {
    if (folded == open) return true;
  }
  return false;
}

std::string compact_payload(const json::Json& object) { return json::write_value(object); }

}  // namespace

// The code member is compared first; failing that, the text must hold the wanted code as a word of
// its own before a colon. For "45", "45: dato" and "(45 :" match, while "145:" and "45 registros"
// do not.
bool mentions_sri_code(std::string_view code, std::string_view searched, std::string_view wanted) {
  if (code.size() == 2 && code == wanted) return true;
  const std::string word(text::kRegexWordClass);
  const std::string pattern = "(?:^|[^" + word + "])" + RE2::QuoteMeta(wanted) + "[" +
                              std::string(text::kRegexSpaceClass) + "]*:";
  // Compiled on each call because the wanted code is part of the pattern; it is quoted, so its
  // characters are taken literally.
  const RE2 re(pattern, rejection_options());
  return re.ok() && RE2::PartialMatch(re2::StringPiece(searched.data(), searched.size()), re);
}

// The order of the tests decides: a used number comes before "already registered", and the attempt
// in progress comes last. No value means that the answer is none of the known rejections.
std::optional<std::string> classify_sri_rejection(const json::Json& body) {
  // The reception state is preferred; "sri_state" is read only when it is absent. The views taken
  // from the body are valid as long as the body is.
  std::optional<std::string_view> state = string_member(body, "estado_recepcion");
  if (!state) state = string_member(body, "sri_state");
  const std::string searched = rendered_member(body, "message") + " " + rendered_member(body, "mensajes") + " " +
                               rendered_member(body, "infofactura");
  const std::string_view code = string_member(body, "code").value_or("");
  const auto& patterns = rejection_patterns();
  const re2::StringPiece text(searched.data(), searched.size());
  const bool sequential_registered = RE2::PartialMatch(text, patterns.sequential_registered);
  const bool key_registered = RE2::PartialMatch(text, patterns.key_registered_or_in_process);
  const std::string_view state_text = state.value_or("");

  // Needs the returned state as well as the evidence: "DEVUELTA" with "secuencial registrado" or
  // code "45" ends here, while "RECIBIDA" with the same text does not.
  if (is_ascii_devuelta(state_text) && (sequential_registered || mentions_sri_code(code, searched, "45"))) {
    return "El número ya está usado en el SRI por otro comprobante. No la reenvíes: revisa en el SRI o contacta a "
           "soporte.";
  }
  // "RECIBIDA" with code "43" ends here. A text that speaks of the registered sequential is kept
  // out, so that a used number is never worded as an invoice the SRI already has.
  if (still_in_process(body, state_text) && !sequential_registered &&
      (key_registered || mentions_sri_code(code, searched, "43"))) {
    return "El SRI ya la tiene registrada. Consulta el estado.";
  }
  if (code == "INVOICE_ATTEMPT_IN_PROGRESS") return "Esta factura se está enviando. Espera un momento.";
  return std::nullopt;
}

std::string invoice_transmit_uncertain_payload(std::string_view message) {
  json::Json payload = json::Json::object();
  payload["error_code"] = "INVOICE_TRANSMIT_UNCERTAIN";
  payload["message"] = std::string(message);
  payload["uncertain"] = true;
  return compact_payload(payload);
}

std::string fiscal_env_unknown_payload() {
  json::Json payload = json::Json::object();
  payload["error_code"] = "FISCAL_ENV_UNKNOWN";
  payload["message"] =
      "No se conoce el ambiente del envío anterior. Conservamos la nota de crédito. Consulta su estado o contacta a "
      "soporte.";
  payload["uncertain"] = true;
  return compact_payload(payload);
}

// The code is passed on as given, even one not known here; only the message then falls back to the
// general text.
std::string date_error_payload(std::string_view code) {
  json::Json payload = json::Json::object();
  payload["error_code"] = std::string(code);
  if (code == "DATE_TOO_OLD") {
    payload["message"] =
        "La fecha de emisión es muy antigua. El SRI solo acepta hasta 90 días. Revisa la fecha antes de enviar.";
  } else if (code == "DATE_IN_FUTURE") {
    payload["message"] = "La fecha de emisión está en el futuro. Revisa la fecha antes de enviar al SRI.";
  } else {
    payload["message"] =
        "La fecha guardada no es válida. Revisa el comprobante antes de emitir; su número y clave se conservaron.";
  }
  return compact_payload(payload);
}

// Adds the two flags only to an error that is a JSON object, such as one from date_error_payload.
// Plain text or any other JSON value comes back unchanged, so it can be applied to any error text.
std::string annotate_date_error(std::string error_text, bool date_frozen, bool has_key) {
  auto parsed = json::parse(error_text);
  if (!parsed.ok() || !parsed->is_object()) return error_text;
  json::Json payload = std::move(parsed).value();
  payload["date_frozen"] = date_frozen;
  payload["has_key"] = has_key;
  return compact_payload(payload);
}

}  // namespace mq::invoice
