/*
 * Answers that no configuration is stored, without querying the connection it receives.
 */
#include "commands/sales_channels/sales_channels.hpp"

namespace mq::sales_channels {

std::optional<json::Json> load_sales_channels_config(db::Conn&) { return std::nullopt; }

}  // namespace mq::sales_channels
