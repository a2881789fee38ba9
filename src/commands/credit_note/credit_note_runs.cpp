// The status checks of credit notes are not run from this desktop yet: the
// queue pass is told each check was skipped, and nothing is touched.
#include "commands/credit_note/credit_note.hpp"

namespace mq::credit_note {

Result<json::Json> run_credit_note_status_check(const RequestCtx&, db::Database&, std::string_view) {
  return json::Json{{"auto_skipped", true}};
}

}  // namespace mq::credit_note
