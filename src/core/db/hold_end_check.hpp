// A check run as each hold of a Database lock ends, once the holder's
// transaction is closed and before the next holder gets the connection: for
// upkeep that must follow what the holder wrote (the planner's statistics
// after a bulk write). Installed by the database layer; none until then.
#pragma once

namespace mq::db {

class Conn;

using HoldEndCheck = void (*)(Conn& conn) noexcept;

// Replaces the check; nullptr removes it. Install it before the first lock.
void install_hold_end_check(HoldEndCheck check);

}  // namespace mq::db
