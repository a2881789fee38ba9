// Debts recorded by hand or from a list: receivables stored as sales without
// lines, payables as purchases without lines. What other units call: the
// registration and the device id of an outbox event.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::command { class CommandTable; }
namespace mq::db { class Conn; }

namespace mq::pending_accounts {

// The `origin` of a receivable's sales row: a debt entered by hand or from a
// list is no sale of any box, and the box figures leave it out by this mark.
// Stored: never rename.
inline constexpr std::string_view kPendingAccountOrigin = "pending_account";

// The given device id when it is not blank (unchanged), else this desktop's
// stored identity (created when missing). Without one the event is not
// written: a stand-in id would never match this desktop. The caller holds
// the lock.
Result<std::string> resolve_event_device_id(db::Conn& c, const std::optional<std::string>& device_id);

void register_pending_accounts(command::CommandTable& t);

}  // namespace mq::pending_accounts
