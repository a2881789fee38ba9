// What the buyer lookup reads before it calls out. Both readers are lenient
// on purpose: an unreadable setting only means a source is not asked.
#include "cloud/base_url.hpp"
#include "commands/fiscal/client_lookup/operations.hpp"
#include "core/db/conn.hpp"
#include "core/text/unicode_space.hpp"
#include "platform/secrets.hpp"

namespace mq::client_lookup {

std::string read_lookup_cloud_base(db::Conn& c) { return cloud::resolve_cloud_base_url(c); }

std::optional<IssuerCredentials> read_company_issuer_credentials(db::Conn& c) {
  auto st = c.prepare(
      "SELECT ruc, sri_password FROM issuers_local WHERE issuer_type = 'sridata' AND ruc IS NOT NULL "
      "AND sri_password IS NOT NULL");
  if (!st.ok()) return std::nullopt;
  while (true) {
    auto row = st->step();
    if (!row.ok() || !*row) return std::nullopt;
    std::string ruc = st->text(0);
    // Blank or not is a question about the readable password, not its
    // protected form.
    auto password = platform::unprotect_secret(st->text(1));
    if (text::trim_unicode_space(ruc).empty() || !password || text::trim_unicode_space(*password).empty()) continue;
    return IssuerCredentials{std::move(ruc), std::move(*password)};
  }
}

}  // namespace mq::client_lookup
