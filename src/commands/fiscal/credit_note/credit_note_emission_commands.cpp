/*
 * Registers the signing of a credit note under one name in two forms, an asynchronous command and
 * a LAN record step, both taking returnLocalId.
 */
#include "commands/fiscal/credit_note/credit_note.hpp"
#include "commands/fiscal/credit_note/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::credit_note {

void register_credit_note_emission(command::CommandTable& t) {
  t.add(CMD("sign_credit_note", Async, sign_credit_note, "returnLocalId"));

  t.add_lan({"sign_credit_note", &command::lan_record_step<&sign_credit_note, "returnLocalId">});
}

}  // namespace mq::credit_note
