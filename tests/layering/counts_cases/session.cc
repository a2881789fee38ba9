// The lenient session readers in a file that writes. A marked line is
// counted as it says.
#include <cstdint>

#include "core/command/session.hpp"
#include "core/db/query.hpp"

namespace mq::counts_cases {

Result<void> stamp(const RequestCtx& ctx, db::Conn& c) {
  const std::int64_t user = current_user_id(ctx, c);  // counts: lenient_session
  const auto company_of = &current_empresa_id;        // counts: lenient_session
  const std::int64_t company = TRY(read_current_empresa_id(ctx, c));
  TRY(db::execute(c, "Error guardando", "INSERT INTO stamps (user_id, a, b) VALUES (?1, ?2, ?3)", user,
                  company_of(ctx, c), company));
  return success();
}

}  // namespace mq::counts_cases
