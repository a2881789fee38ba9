// What the buyer lookup reads before it calls out. Credentials that cannot
// be read are an error: a lookup that skips its sources would answer "no
// data" for a database failure.
#include "cloud/base_url.hpp"
#include "commands/fiscal/client_lookup/operations.hpp"
#include "core/db/conn.hpp"
#include "core/text/unicode_space.hpp"
#include "platform/secrets.hpp"

namespace mq::client_lookup {

Result<std::string> read_lookup_cloud_base(db::Conn& c) { return cloud::resolve_cloud_base_url(c); }

Result<std::optional<IssuerCredentials>> read_company_issuer_credentials(db::Conn& c) {
  constexpr std::string_view kContext = "Error leyendo las credenciales del SRI";
  auto st = c.prepare(
      "SELECT ruc, sri_password FROM issuers_local WHERE issuer_type = 'sridata' AND ruc IS NOT NULL "
      "AND sri_password IS NOT NULL");
  if (!st.ok()) return db::db_error(kContext, st.error());
  while (true) {
    auto row = st->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    if (!*row) return std::optional<IssuerCredentials>{};
    std::string ruc = st->text(0);
    // Blank or not is a question about the readable password, not its
    // protected form.
    auto password = platform::unprotect_secret(st->text(1));
    if (text::trim_unicode_space(ruc).empty() || !password || text::trim_unicode_space(*password).empty()) continue;
    return std::optional<IssuerCredentials>{IssuerCredentials{std::move(ruc), std::move(*password)}};
  }
}

}  // namespace mq::client_lookup
