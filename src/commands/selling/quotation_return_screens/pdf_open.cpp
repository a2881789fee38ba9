// A PDF the page made itself, shown in the desktop's viewer: written new into
// the private temporary folder, then opened without waiting.
#include "commands/printing/a4/a4.hpp"
#include "commands/selling/quotation_return_screens/operations.hpp"
#include "core/text/base64.hpp"
#include "core/text/unicode_space.hpp"
#include "platform/open_external.hpp"

namespace mq::quotation_return_screens {

Result<void> open_pdf_base64(std::string base64, std::optional<std::string> file_name) {
  std::string_view payload = base64;
  // A data URL's header ends at its first comma.
  if (const auto comma = payload.find(','); comma != std::string_view::npos) payload.remove_prefix(comma + 1);
  payload = text::trim_unicode_space(payload);
  const auto bytes = text::base64_decode(payload);
  if (!bytes) return Error{"PDF inválido: " + text::base64_fault(payload)};
  if (bytes->empty()) return Error{"El documento está vacío."};
  auto path = a4::temp_document_path(file_name.value_or("comprobante"), "pdf");
  if (!path.ok()) return Error{"Error guardando el PDF: " + path.error().message};
  const std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto written = a4::write_new_private_file(*path, content);
  if (!written.ok()) return Error{"Error guardando el PDF: " + written.error().message};
  auto opened = platform::open_external(path->string());
  if (!opened.ok()) return Error{"Error abriendo el PDF: " + opened.error().message};
  return success();
}

}  // namespace mq::quotation_return_screens
