// Rules shared by the company set-up and configuration saves, from the page
// and from LAN terminals alike.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mq {

// The logo's file name as given, an empty one included; "logo.png" when the
// logo arrived without one.
std::string logo_file_name_or_default(std::optional<std::string> file_name);

// The member "secuencial_factura" of the settings, also when its value is
// null (what null means is the caller's affair); nullopt when the member is
// absent or `settings` is not an object.
std::optional<nlohmann::ordered_json> lookup_secuencial_factura(
    const nlohmann::ordered_json& settings);

}  // namespace mq
