// Reading the e-invoicing service's answers: the checks before an answer is
// kept, and the state words every later step compares with.
#include <fmt/format.h>

#include <array>
#include <vector>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_table.hpp"
#include "core/json/json.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::fiscal_receipts {

namespace {

// Words are compared whole with folded text, so each must be written here in its folded form. A
// refusal counts as evidence as much as an approval: both show that the document was answered.
constexpr std::array<std::string_view, 6> kAuthorisationEvidence = {"PPR",        "AUTORIZADO",   "EN PROCESO",
                                                                      "PROCESANDO", "PROCESANDOSE", "NO AUTORIZADO"};
// A returned document is evidence too, since it did reach reception.
constexpr std::array<std::string_view, 3> kReceptionEvidence = {"RECIBIDA", "RECIBIDO", "DEVUELTA"};
constexpr std::array<std::string_view, 5> kAnnulledStates = {"ANULADA", "ANULADO", "ANULADA NC", "ANULADO N/C",
                                                             "PENDIENTE DE ANULAR"};
// Checked in this order: the first of wrong type is the one named.
constexpr std::array<std::string_view, 9> kTypedAnswerKeys = {
    "estado_recepcion", "estado_autorizacion", "clave_acceso", "numero_autorizacion", "fecha_autorizacion",
    "xml_autorizado",   "ride_pdf_base64",     "establecimiento", "pto_emision"};

// Exact comparison: "ANULADA NC" matches only because it is listed itself, not because "ANULADA"
// is.
template <std::size_t N>
bool state_word_in(const std::array<std::string_view, N>& words, std::string_view state) {
  for (std::string_view word : words) {
    if (word == state) return true;
  }
  return false;
}

// A member that is missing or not a string reads as "".
std::string folded_member(const json::Json& data, std::string_view key) {
  if (!data.is_object()) return {};
  auto it = data.find(key);
  if (it == data.end() || !it->is_string()) return {};
  return folded_sri_text(it->get_ref<const std::string&>());
}

// A blank string counts as no text, the same as a missing member or one of another type.
bool has_usable_text(const json::Json& data, std::string_view key) {
  auto it = data.find(key);
  return it != data.end() && it->is_string() &&
         !text::trim_unicode_space(it->get_ref<const std::string&>()).empty();
}

}  // namespace

// Expects text already folded by the caller, unlike is_annulled_sri_state, which folds its own
// argument.
bool is_authorisation_evidence(std::string_view folded_authorisation) {
  return state_word_in(kAuthorisationEvidence, folded_authorisation);
}

// Reception is consulted only when the authorisation word is not recognised, so an empty
// authorisation with "RECIBIDA" still counts as evidence.
bool classify_fiscal_response(const json::Json& data) {
  if (is_authorisation_evidence(folded_member(data, "estado_autorizacion"))) return true;
  return state_word_in(kReceptionEvidence, folded_member(data, "estado_recepcion"));
}

bool is_annulled_sri_state(std::string_view state) { return state_word_in(kAnnulledStates, folded_sri_text(state)); }

// Checks run from the whole to the parts: valid JSON, a data object, a state, a known state word
// for emissions, then member types. The first failure names the error. Success returns the whole
// answer, not just its data.
Result<json::Json> parse_fiscal_response(std::string_view text, FiscalAnswerKind kind) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return Error{"Respuesta fiscal JSON inválida; no se confirmó su estado local."};
  json::Json answer = std::move(parsed).value();
  // Points into answer, so answer must stay in place and unchanged until the last check is done.
  const json::Json* data = nullptr;
  if (answer.is_object()) {
    auto it = answer.find("data");
    if (it != answer.end() && it->is_object()) data = &*it;
  }
  if (data == nullptr) return Error{"Respuesta fiscal sin datos; no se confirmó su estado local."};

  const bool emission = kind == FiscalAnswerKind::Emission;
  // A reception state alone is enough for an emission; any other kind of answer needs an
  // authorisation state.
  if (!has_usable_text(*data, "estado_autorizacion") && !(emission && has_usable_text(*data, "estado_recepcion"))) {
    return Error{"Respuesta fiscal sin estado válido; no se confirmó su estado local."};
  }
  // Only emissions must carry a known word. Another kind of answer with an unfamiliar
  // authorisation word passes, and normalize_sri_state then falls back to reception or
  // "PENDIENTE".
  if (emission && !classify_fiscal_response(*data)) {
    return Error{"Respuesta sin evidencia fiscal reconocida; el envío sigue sin confirmar."};
  }
  for (std::string_view key : kTypedAnswerKeys) {
    auto it = data->find(key);
    // Missing and null are both accepted, so later readers must allow for either; a clave_acceso
    // sent as a number is refused.
    if (it != data->end() && !it->is_string() && !it->is_null()) {
      return Error{fmt::format("Respuesta fiscal con campo {} inválido; no se confirmó su estado local.", key)};
    }
  }
  return answer;
}

// Reduces both states to one word, with authorisation outranking reception: "AUTORIZADO" with
// "DEVUELTA" gives "AUTORIZADO". An unlisted authorisation word is passed over, so "ANULADA" with
// "RECIBIDA" gives "RECIBIDA"; with no known word in either, the result is "PENDIENTE".
std::string normalize_sri_state(std::string_view estado_recepcion, std::optional<std::string_view> estado_autorizacion) {
  const std::string authorisation = estado_autorizacion ? folded_sri_text(*estado_autorizacion) : std::string();
  if (authorisation == "AUTORIZADO") return "AUTORIZADO";
  if (authorisation == "EN PROCESO" || authorisation == "PPR" || authorisation == "PROCESANDOSE" ||
      authorisation == "PROCESANDO") {
    return "EN PROCESO";
  }
  if (authorisation == "NO AUTORIZADO") return "NO AUTORIZADO";
  const std::string reception = folded_sri_text(estado_recepcion);
  if (reception == "DEVUELTA") return "DEVUELTA";
  if (reception == "RECIBIDA" || reception == "RECIBIDO") return "RECIBIDA";
  return "PENDIENTE";
}

// Builds one line from a message, leaving out empty parts with their separators. Identifier 43,
// mensaje "CLAVE", informacionAdicional "X" and tipo "ERROR" give "43 CLAVE: X (ERROR)". A plain
// string is returned untrimmed, or as "" when blank.
std::string sri_message_text(const json::Json& item) {
  if (item.is_string()) {
    const std::string& text = item.get_ref<const std::string&>();
    return text::trim_unicode_space(text).empty() ? std::string() : text;
  }
  if (!item.is_object()) return {};
  auto part = [&](std::string_view key) -> std::string {
    auto it = item.find(key);
    if (it == item.end()) return {};
    // An identifier may come as a number or as text, and both print the same; a fraction, boolean
    // or null counts as empty.
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
    if (!it->is_string()) return {};
    return std::string(text::trim_unicode_space(it->get_ref<const std::string&>()));
  };
  std::string out = part("identificador");
  const std::string message = part("mensaje");
  if (!message.empty()) out += (out.empty() ? "" : " ") + message;
  const std::string extra = part("informacionAdicional");
  if (!extra.empty()) out += (out.empty() ? "" : ": ") + extra;
  const std::string kind = part("tipo");
  // A tipo by itself says nothing useful, so such a message stays empty and is dropped by the
  // join.
  if (!kind.empty() && !out.empty()) out += " (" + kind + ")";
  return out;
}

std::string join_sri_messages(const json::Json& data, std::string_view fallback) {
  std::vector<std::string> taken;
  if (data.is_object()) {
    auto list = data.find("mensajes");
    // An array settles the source even when it is empty or yields no text: mensaje and infofactura
    // are then not consulted and the fallback is used.
    if (list != data.end() && list->is_array()) {
      for (const auto& item : *list) {
        std::string message = sri_message_text(item);
        if (!message.empty()) taken.push_back(std::move(message));
      }
    } else if (has_usable_text(data, "mensaje")) {
      taken.push_back(data.find("mensaje")->get_ref<const std::string&>());
    } else if (has_usable_text(data, "infofactura")) {
      taken.push_back(data.find("infofactura")->get_ref<const std::string&>());
    }
  }
  if (taken.empty()) return std::string(fallback);
  return fmt::format("{}", fmt::join(taken, " · "));
}

// Reads the 24th character of the trimmed key. Only the length is checked, not the digits or the
// check digit, and any value other than 1 or 2 gives nullopt.
std::optional<int> access_key_environment(std::string_view clave_acceso) {
  const std::string_view key = text::trim_unicode_space(clave_acceso);
  if (key.size() != 49) return std::nullopt;
  if (key[23] == '1') return 1;
  if (key[23] == '2') return 2;
  return std::nullopt;
}

}  // namespace mq::fiscal_receipts
