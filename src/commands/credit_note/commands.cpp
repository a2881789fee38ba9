#include "commands/credit_note/credit_note.hpp"
#include "commands/credit_note/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::credit_note {

void register_credit_note(command::CommandTable& t) {
  t.add(CMD("check_credit_note_status", Async, check_credit_note_status, "returnLocalId"));
  t.add(CMD("get_credit_note_docs",     Sync,  get_credit_note_docs,     "returnLocalId"));
}

}  // namespace mq::credit_note
