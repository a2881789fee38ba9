/*
 * Turns a manifest body into an update offer in three steps: parse and check the version, compare
 * it with the running one, then look up the package for the platform. The order matters, because a
 * failed step returns at once and later members go unread.
 */
#include "updater/manifest.hpp"

#include <fmt/format.h>

#include "core/text/unicode_space.hpp"
#include "core/version.hpp"
#include "platform/install_layout.hpp"

namespace mq::updater {
namespace {

// A missing member and one of another type look the same to the caller: both give nullopt.
std::optional<std::string> text_member(const json::Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<std::optional<UpdateOffer>> read_update_manifest(std::string_view body, std::string_view running_version,
                                                        std::string_view platform_key) {
  auto manifest = json::parse(body);
  if (!manifest.ok() || !manifest.value().is_object()) {
    return Error{"El manifiesto de actualización no es válido."};
  }
  const json::Json& m = manifest.value();
  const auto announced = text_member(m, "version");
  // A missing version becomes empty text here and is left to the version check below.
  const std::string version(text::trim_unicode_space(announced.value_or("")));
  if (!platform::is_plain_version(version)) {
    return Error{fmt::format("El manifiesto de actualización anuncia una versión no válida: {}",
                             announced.value_or(""))};
  }
  // Decided before the packages are looked at, so a manifest announcing the running version gives
  // no offer and no error, even if it lacks this platform.
  if (!is_version_newer(version, running_version)) return std::optional<UpdateOffer>();

  auto platforms = m.find("platforms");
  const json::Json* entry = nullptr;
  if (platforms != m.end() && platforms->is_object()) {
    auto it = platforms->find(platform_key);
    // Stays null unless the entry is an object, which makes both lookups below yield nullopt.
    if (it != platforms->end() && it->is_object()) entry = &*it;
  }
  const auto url = entry ? text_member(*entry, "url") : std::nullopt;
  const auto signature = entry ? text_member(*entry, "signature") : std::nullopt;
  if (!url || !signature) {
    return Error{fmt::format("El manifiesto de actualización no tiene un paquete para {}.", platform_key)};
  }
  return std::optional<UpdateOffer>(UpdateOffer{
      .version = version,
      .current_version = std::string(running_version),
      .notes = text_member(m, "notes"),
      .date = text_member(m, "pub_date"),
      .url = *url,
      .signature = *signature,
      .manifest = m,
  });
}


}  // namespace mq::updater
