// Credit notes are not emitted from this desktop yet: the queue pass is told
// the emission was skipped, and nothing is counted or touched.
#include "commands/credit_note/credit_note.hpp"

namespace mq::credit_note {

Result<json::Json> run_credit_note_emission(const RequestCtx&, db::Database&, std::string_view, bool) {
  return json::Json{{"auto_skipped", true}};
}

}  // namespace mq::credit_note
