/*
 * Gives a logo without a name its default one and reads one member out of the settings JSON.
 */
#include "commands/company/company/company_config.hpp"

#include <utility>

namespace mq {

std::string logo_file_name_or_default(std::optional<std::string> file_name) {
  if (file_name) return std::move(*file_name);
  return "logo.png";
}

std::optional<nlohmann::ordered_json> lookup_secuencial_factura(
    const nlohmann::ordered_json& settings) {
  if (!settings.is_object()) return std::nullopt;
  const auto it = settings.find("secuencial_factura");
  if (it == settings.end()) return std::nullopt;
  // A copy, so it outlives settings.
  return *it;
}

}  // namespace mq
