#include "commands/fiscal/credit_note/credit_note.hpp"
#include "commands/fiscal/credit_note/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::credit_note {

void register_credit_note(command::CommandTable& t) {
  t.add(CMD("sign_credit_note",         Async, sign_credit_note,         "returnLocalId").names("returnLocalId", "return"));
  t.add(CMD("check_credit_note_status", Async, check_credit_note_status, "returnLocalId").names("returnLocalId", "return"));
  t.add(CMD("get_credit_note_docs",     Read,  get_credit_note_docs,     "returnLocalId").names("returnLocalId", "return"));

  using command::lan_record_step;
  t.add_lan({"sign_credit_note",         &lan_record_step<&sign_credit_note, "returnLocalId">});
  t.add_lan({"check_credit_note_status", &lan_record_step<&check_credit_note_status, "returnLocalId">});
  t.add_lan({"get_credit_note_docs",     &lan_record_step<&get_credit_note_docs, "returnLocalId">});
}

}  // namespace mq::credit_note
