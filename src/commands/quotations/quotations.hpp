// Quotations, as far as billing one from the sale screen needs.
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::quotations {

// Marks a live quotation billed by the sale, on the caller's connection and
// inside its transaction. No live quotation of that id changes nothing.
// Errors: "Error vinculando cotización: …" with the database's text.
Result<void> mark_quotation_billed(db::Conn& c, std::string_view quotation_local_id, std::string_view sale_local_id,
                                   std::string_view now);

}  // namespace mq::quotations
