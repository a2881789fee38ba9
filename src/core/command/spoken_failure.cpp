#include "core/command/spoken_failure.hpp"

#include "core/failure/failure.hpp"
#include "core/log/log.hpp"

namespace mq::command {

std::string spoken_refusal(const Error& error) {
  std::string text = error.message;
  // A foreign sentence (one with a library's detail beside it, the JSON
  // reader's too) is written to follow a context; alone, it opens the answer.
  const bool foreign = error.origin != ErrorOrigin::Program || !error.detail.empty();
  if (foreign && !text.empty() && text.front() >= 'a' && text.front() <= 'z') {
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  }
  if (!error.detail.empty()) log::warn("comandos", "Detalle de la falla: {}", logged_failure(error));
  return text;
}

}  // namespace mq::command
