/*
 * Single-row reads of companies and issuers_local, some by the company's remote_id and some with
 * LIMIT 1 and no ORDER BY, which leaves the choice among several rows to SQLite. Where a column
 * has a default, COALESCE supplies it in the SQL.
 */
#include "db/queries/company_queries.hpp"

#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::db {

// The fields are read by position, so the SELECT's column order must match the reads below.
Result<RucAndName> company_ruc_and_legal_name(Conn& c, std::int64_t empresa_id) {
  auto stmt = TRY(query_row(c, "SELECT COALESCE(ruc,''), COALESCE(legal_name,'') FROM companies WHERE remote_id = ?1",
                            empresa_id));
  RucAndName out;
  out.ruc = TRY(read_text(stmt, 0));
  out.legal_name = TRY(read_text(stmt, 1));
  return out;
}

constexpr auto json_record(const RucNameAddress*) { return json::record_of<RucNameAddress>("RucNameAddress"); }

// COALESCE replaces NULL only: a legal_name stored as empty text comes back empty, not as
// PRINCIPAL.
Result<RucNameAddress> company_ruc_name_address(Conn& c) {
  auto stmt = TRY(query_row(c,
                            "SELECT COALESCE(ruc, '') AS ruc, COALESCE(legal_name, 'PRINCIPAL') AS legal_name, "
                            "COALESCE(address, '') AS address FROM companies LIMIT 1"));
  return read_current_record<RucNameAddress>(stmt);
}

Result<std::string> global_permissions_json(Conn& c) {
  auto stmt = TRY(query_row(c, "SELECT global_permissions_json FROM companies LIMIT 1"));
  return read_text(stmt, 0);
}

Result<std::string> read_company_logo_url(Conn& c, std::int64_t empresa_id) {
  auto stmt = TRY(query_row(c, "SELECT logo_url FROM companies WHERE remote_id = ?1", empresa_id));
  return read_text(stmt, 0);
}

// The test is made in SQL, so the URL itself is never read; an empty text counts as a logo.
Result<bool> company_has_logo(Conn& c, std::int64_t empresa_id) {
  auto stmt = TRY(query_row(c, "SELECT logo_url IS NOT NULL FROM companies WHERE remote_id = ?1", empresa_id));
  return read_flag(stmt, 0);
}

// A NULL invoice_environment becomes 2 in the query, the same default the struct carries.
Result<IssuerEnvironment> sri_issuer_environment(Conn& c) {
  auto stmt = TRY(query_row(
      c, "SELECT remote_id, COALESCE(invoice_environment, 2) FROM issuers_local WHERE issuer_type = 'sridata' LIMIT 1"));
  IssuerEnvironment out;
  out.issuer_id = TRY(read_int(stmt, 0));
  out.environment = TRY(read_int(stmt, 1));
  return out;
}

}  // namespace mq::db
