// The update manifest's answer as the updater reads it (updater.hpp gives
// its shape).
#pragma once

#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "updater/updater.hpp"

namespace mq::updater {

// The offer of a manifest body for this platform: none when the announced
// version is not newer than `running_version`; an error sentence when the
// body is no JSON object, its version is no plain version, or it has no
// package (url and signature texts) for `platform_key`.
Result<std::optional<UpdateOffer>> read_update_manifest(std::string_view body, std::string_view running_version,
                                                        std::string_view platform_key);

}  // namespace mq::updater
