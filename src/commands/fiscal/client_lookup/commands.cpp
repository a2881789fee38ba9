#include "commands/fiscal/client_lookup/client_lookup.hpp"
#include "commands/fiscal/client_lookup/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::client_lookup {

void register_client_lookup(command::CommandTable& t) {
  t.add(CMD("consult_identification", Async, consult_identification, "dni").writing_nothing());

  // The identification is read directly; anything but a text looks up "".
  t.add_lan({"consult_identification", &command::lan_text_key_step<&consult_identification, "dni">});
}

}  // namespace mq::client_lookup
