// The pull of restaurant orders taken elsewhere into this desktop, and the
// alert inbox of pulled orders. Other units call the registration only; the
// rest is in operations.hpp. This edition's pull answers the empty summary:
// the connected run declared there (run.cpp, page_applier.cpp,
// projection.cpp) is reached only from the tests (README.md says why it is
// kept).
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::pull_orders {

void register_pull_orders(command::CommandTable& t);

}  // namespace mq::pull_orders
