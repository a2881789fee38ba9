// The stored cloud access token, read the way every cloud caller reads it.
// FIXME: replace with the sign-in unit's token reader once it is in the tree;
// this copy exists only so the users upload can send the token meanwhile.
#pragma once

#include <optional>
#include <string>

namespace mq::db { class Conn; }

namespace mq::users_detail {

// The `app_meta` copy when usable, else the session row's; nullopt when
// neither is. Usable: read back through the secret store, not blank after
// trimming, and holding a ".". Answered exactly as stored (untrimmed). The
// caller holds the database lock.
std::optional<std::string> read_cloud_token(db::Conn& c);

}  // namespace mq::users_detail
