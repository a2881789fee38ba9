/*
 * Builds the shared error values and messages from text alone, keeping no state.
 */
#include "core/error_texts.hpp"

namespace mq {

Error fixed_message_value(std::string_view text) { return Error{std::string(text)}; }

std::string sync_event_error_text(const Error& db_error) {
  return "Error creando evento sync: " + db_error.message;
}

}  // namespace mq
