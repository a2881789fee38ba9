// Clients: the buyer identity that documents use. What other units may call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/selling/clients/records.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq {
namespace db { class Conn; }
namespace command { class CommandTable; }
}  // namespace mq

namespace mq::clients {

// The buyer of a sale: the client named by `client_local_id` (when not
// blank), else by `client_id` (when 1 or more), within the company when
// given, deleted or not; the final consumer without a client or without
// identification. A database failure is an error ("Error leyendo cliente: …")
// rather than a silent final consumer. The caller holds the lock.
Result<BuyerIdentity> load_client_identity(db::Conn& c, std::int64_t client_id,
                                           const std::optional<std::string>& client_local_id,
                                           std::optional<std::int64_t> company);

// Whether a buyer object is the final consumer: kind "07", the thirteen
// nines, or a name holding "consumidor final" in any ASCII case. Missing or
// non-text members count as no.
bool is_consumidor_final(const json::Json& buyer);

// A condition for after "AND " in which every word of `search` (split at
// Unicode white space) occurs, by LIKE, in at least one of the columns, and
// its parameters ("%word%" once per column, word by word). No word gives
// "1=1" and no parameters. Words are taken as typed: "%" and "_" keep their
// LIKE meaning.
std::pair<std::string, std::vector<std::string>> build_word_search_clause(const std::vector<std::string>& columns,
                                                                          std::string_view search);

void register_clients(command::CommandTable& t);

}  // namespace mq::clients
