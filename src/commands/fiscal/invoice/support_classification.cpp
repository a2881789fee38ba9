// Which answers of the e-invoicing service support should hear of without
// anybody asking, and the report each one files.
#include <array>
#include <utility>

#include "cloud/support_report_context.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "commands/support/support/support.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_case.hpp"
#include "core/time/clock.hpp"

namespace mq::invoice {

namespace {

// Written in lower case because `answer_class` lowers the message before searching. "http 5" is a
// prefix that catches the whole 5xx range, such as "http 503".
constexpr std::array<std::string_view, 8> kTransientTexts = {
    "timeout", "timed out", "curl error", "could not connect", "sin conexión", "no se pudo conectar",
    "http 5",  "http/1.1 5"};

// Also in lower case. These are consulted only for status 500, where the message alone decides.
constexpr std::array<std::string_view, 3> kSignatureTexts = {
    "error al firmar:", "suba de nuevo su firma electrónica y su clave", "el servicio no retornó xml firmado"};

// Several service codes share one report class. Codes are compared whole and in their exact case,
// unlike the text tables, which are searched as substrings.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kCodeClasses = {{
    {"SIGNING_FAILED", "SIGNATURE_ERROR"},
    {"SIGNATURE_ERROR", "SIGNATURE_ERROR"},
    {"INVALID_SIGNATURE", "SIGNATURE_ERROR"},
    {"SEQUENTIAL_ERROR", "SEQUENTIAL_ERROR"},
    {"INVALID_SEQUENTIAL", "SEQUENTIAL_ERROR"},
    {"ACCESS_KEY_ERROR", "ACCESS_KEY_ERROR"},
    {"INVALID_ACCESS_KEY", "ACCESS_KEY_ERROR"},
    {"INVALID_SRI_RESPONSE", "INVALID_SRI_RESPONSE"},
}};

// Codes of a document the service would not take: their class, if any,
// comes from the answer's fiscal content alone.
constexpr std::array<std::string_view, 3> kDocumentCodes = {"INVOICE_NOT_EMITTABLE", "INVOICE_INVALID_PAYLOAD",
                                                            "INVOICE_VALIDATION_ERROR"};

// Written in upper case to match the uppercased message. Uppercasing keeps accents, so accented
// and plain spellings need their own entries.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kAuthorityTexts = {{
    {"FIRMA INVALIDA", "SIGNATURE_ERROR"},
    {"FIRMA INVÁLIDA", "SIGNATURE_ERROR"},
    {"SECUENCIAL REGISTRADO", "SEQUENTIAL_ERROR"},
    {"SECUENCIAL YA REGISTRADO", "SEQUENTIAL_ERROR"},
    {"CLAVE DE ACCESO INVÁLIDA", "ACCESS_KEY_ERROR"},
    {"CLAVE ACCESO INVALIDA", "ACCESS_KEY_ERROR"},
    {"CLAVE DE ACCESO INVALIDA", "ACCESS_KEY_ERROR"},
}};

bool success_status(std::uint16_t status) { return status >= 200 && status <= 299; }

// A plain, case-sensitive substring search: the caller must already have put the text in the case
// of the table.
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& needles) {
  for (const auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

// Looks for known phrases in the `mensajes` array under `data`. An answer of another shape gives
// no class, and entries that are not text are skipped. The first message with a match decides,
// even if a later one names another class.
std::optional<std::string> authority_class(const json::Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto data = answer.find("data");
  if (data == answer.end() || !data->is_object()) return std::nullopt;
  const auto messages = data->find("mensajes");
  if (messages == data->end() || !messages->is_array()) return std::nullopt;
  for (const auto& element : *messages) {
    if (!element.is_string()) continue;
    const std::string upper = text::unicode_upper(element.get_ref<const std::string&>());
    for (const auto& [needle, found] : kAuthorityTexts) {
      if (upper.find(needle) != std::string::npos) return std::string(found);
    }
  }
  return std::nullopt;
}

// The class named by the code and the message, before the final check.
std::optional<std::string> answer_class(std::uint16_t status, const json::Json& answer) {
  // `error_code` is read only when `code` gives no text, so `code` wins when both are present.
  auto code = string_member(answer, "code");
  if (!code) code = string_member(answer, "error_code");
  const std::string message = text::unicode_lower(string_member(answer, "message").value_or(""));
  // A transient failure says nothing of the document.
  if (contains_any(message, kTransientTexts)) return std::nullopt;
  // A 500 is judged by its message alone. Even a listed code such as SEQUENTIAL_ERROR gives no
  // class here.
  if (status == 500) {
    if (contains_any(message, kSignatureTexts)) return std::string("SIGNATURE_ERROR");
    return std::nullopt;
  }
  if (code) {
    for (const auto& [known, found] : kCodeClasses) {
      if (*code == known) return std::string(found);
    }
    // Leaving here also skips the search of the authority's messages. On a 2xx status
    // `support_error_class` still checks whether the body can be read.
    for (const auto document_code : kDocumentCodes) {
      if (*code == document_code) return std::nullopt;
    }
  }
  // With no deciding code, only a 2xx answer is searched for the authority's messages; other
  // statuses end without a class.
  return success_status(status) ? authority_class(answer) : std::nullopt;
}

}  // namespace

// Tries the code and message first and the readability of the body last. None means that no report
// is filed.
std::optional<std::string> support_error_class(std::uint16_t status, std::string_view body) {
  // These statuses are dropped before the body is read, so not even a listed code in it leads to a
  // report.
  if (status == 408 || status == 429 || (status >= 502 && status <= 504)) return std::nullopt;
  if (const auto answer = json::parse(body); answer.ok()) {
    if (auto found = answer_class(status, *answer)) return found;
  }
  // Reached also when the body is not JSON. With status 200 an unreadable body is a class of its
  // own; with 404 the same body gives none.
  if (success_status(status) &&
      !fiscal_receipts::parse_fiscal_response(body, fiscal_receipts::FiscalAnswerKind::Emission).ok()) {
    return std::string("INVALID_SRI_RESPONSE");
  }
  return std::nullopt;
}

void classify_support_error(const RequestCtx& ctx, db::Database& db, const fiscal_receipts::FiscalContext& fiscal,
                            std::uint16_t status, std::string_view body) {
  try {
    // Classifying needs no database, so an answer without a class returns before the lock is
    // tried.
    const auto found = support_error_class(status, body);
    if (!found) return;
    std::optional<cloud::SupportReportContext> identity;
    {
      // A busy database costs the report, never the emission's time.
      auto guard = db.try_lock();
      if (!guard) return;
      if (!fiscal_receipts::check_fiscal_context(ctx, fiscal, guard->conn()).ok()) return;
      identity = cloud::support_report_context(guard->conn());
    }
    if (!identity) return;
    // The report is tied to the company the emission ran for, taken from its own context.
    identity->empresa_id = fiscal.empresa_id;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(time::now().time_since_epoch()).count();
    // The guard's block has ended by now, so the database is not held while the report is started.
    support::spawn_fiscal_error_report(*identity, "fiscal_error", *found, 1, now);
  } catch (...) {
    // The report is a courtesy: the emission goes on whatever happens here.
  }
}

}  // namespace mq::invoice
