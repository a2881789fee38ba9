/*
 * Builds the path and sentence of an argument's refusal, and rewrites list paths for position
 * lookups.
 */
#include "core/command/binding.hpp"

#include "core/redact/redact.hpp"

namespace mq::command {
namespace {

// Whether a key of the path ("datos.pin", "claves[0]") names a secret.
bool path_names_secret(std::string_view path) {
  while (!path.empty()) {
    const auto end = path.find_first_of(".[");
    const std::string_view segment = path.substr(0, end);
    // An index leaves a segment such as "0]", which is skipped: "claves[0]" is judged by "claves"
    // alone.
    if (!segment.empty() && segment.back() != ']' && redact::is_secret_key_name(segment)) return true;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

void write_without_list_marks(std::string_view path, std::string& out) {
  out.clear();
  for (std::size_t at = 0; at < path.size(); ++at) {
    // At the last character substr gives just one, so the comparison fails without reading past
    // the end.
    if (path.substr(at, 2) == "[]") {
      ++at;
      continue;
    }
    out += path[at];
  }
}

std::string argument_refusal(std::string_view command, std::string_view key, const Error& failure, bool secret) {
  std::string path(key);
  // An index joins without a dot: "pagos" and "[0].monto" give "pagos[0].monto".
  if (!path.empty() && !failure.field.empty() && failure.field.front() != '[') path += '.';
  path += failure.field;
  // The whole path is judged, so a secret member inside an ordinary argument counts too.
  const std::string problem = json::refusal_problem(failure.message, secret || path_names_secret(path));
  if (path.empty()) return fmt::format("Dato inválido en los argumentos del comando {}: {}", command, problem);
  return fmt::format("Dato inválido en «{}» del comando {}: {}", path, command, problem);
}

namespace detail {

json::Member find_arg(const json::Json& args, std::string_view key) { return json::find_member(args, key); }

}  // namespace detail
}  // namespace mq::command
