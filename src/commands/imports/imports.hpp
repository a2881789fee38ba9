// Bulk imports of products, clients and suppliers from the page's
// spreadsheets. Other units reach them through the commands only.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::imports {

void register_imports(command::CommandTable& t);

}  // namespace mq::imports
