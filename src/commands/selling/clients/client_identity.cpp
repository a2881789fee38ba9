// The buyer of a sale as electronic documents name it.
#include "commands/selling/clients/clients.hpp"
#include "commands/selling/clients/operations.hpp"
#include "core/db/conn.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::clients {

namespace {

constexpr std::string_view kFinalConsumerId = "9999999999999";

// The fields are plain strings, so the query has to turn NULL into "" for the optional columns.
struct IdentityRow {
  std::string name;
  std::string dni;
  std::string dni_kind;
  std::string adresse;
};

constexpr auto json_record(const IdentityRow*) { return json::record_of<IdentityRow>("IdentityRow"); }

// The first client whose `column` holds the key, within the company when
// given. Deleted clients still name the buyer of their sales.
Result<std::optional<IdentityRow>> identity_row_by(db::Conn& c, std::string_view column, db::SqlValue key,
                                                   std::optional<std::int64_t> company) {
  // The column name is joined into the SQL text, so it must be a fixed name chosen in code, as
  // both calls below do; the key itself is bound as ?1.
  std::string sql = "SELECT name, COALESCE(dni, '') AS dni, COALESCE(dni_kind, '') AS dni_kind, "
                    "COALESCE(adresse, '') AS adresse "
                    "FROM clients_local WHERE " +
                    std::string(column) + " = ?1";
  std::vector<db::SqlValue> values{std::move(key)};
  // Values bind by position: the company has to be appended after the key to match ?2. Without a
  // company the search covers the clients of all companies.
  if (company) {
    sql += " AND empresa_id = ?2";
    values.emplace_back(*company);
  }
  auto row = db::read_record<IdentityRow>(c, sql + " LIMIT 1", values);
  if (!row.ok()) return db::db_error("Error leyendo cliente", row.error());
  return row;
}

}  // namespace

BuyerIdentity final_consumer_identity() { return BuyerIdentity{"07", std::string(kFinalConsumerId), "CONSUMIDOR FINAL", ""}; }

// Tries the local id first, then the remote id, and falls back to the final consumer when neither
// finds a client. A database error is passed on by TRY instead of ending in that fallback, so a
// failed read can't change the buyer.
Result<BuyerIdentity> load_client_identity(db::Conn& c, std::int64_t client_id,
                                           const std::optional<std::string>& client_local_id,
                                           std::optional<std::int64_t> company) {
  std::optional<IdentityRow> row;
  if (client_local_id && !text::trim_unicode_space(*client_local_id).empty()) {
    row = TRY(identity_row_by(c, "local_id", *client_local_id, company));
  }
  // Also reached when a local id was given but matched nothing. Ids of 0 or below are not looked
  // up.
  if (!row && client_id >= 1) row = TRY(identity_row_by(c, "remote_id", client_id, company));
  if (!row) return final_consumer_identity();
  const std::string_view dni = text::trim_unicode_space(row->dni);
  // A client without an identification can't be named as the buyer, so its stored name and address
  // are dropped too.
  if (dni.empty() || row->dni == kFinalConsumerId) return final_consumer_identity();
  const std::string_view kind = text::trim_unicode_space(row->dni_kind);
  // A stored kind wins; a blank one is derived from the trimmed identification.
  return BuyerIdentity{kind.empty() ? kind_for_identification(dni) : std::string(kind), row->dni, row->name,
                       row->adresse};
}

// One matching member is enough. Members that are missing or not strings are skipped, and a buyer
// that is not an object gives false.
bool is_consumidor_final(const json::Json& buyer) {
  const auto text_member = [&](const char* key) -> const std::string* {
    if (!buyer.is_object()) return nullptr;
    auto it = buyer.find(key);
    if (it == buyer.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
  };
  if (const auto* kind = text_member("tipo_identificacion"); kind && *kind == "07") return true;
  if (const auto* id = text_member("identificacion"); id && *id == kFinalConsumerId) return true;
  if (const auto* name = text_member("razon_social")) {
    // Matches the phrase anywhere and in any ASCII case, so "CONSUMIDOR FINAL 2" counts as well.
    return text::ascii_lower(*name).find("consumidor final") != std::string::npos;
  }
  return false;
}

}  // namespace mq::clients
