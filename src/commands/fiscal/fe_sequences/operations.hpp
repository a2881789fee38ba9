// The sequence settings: for each issuer and emission point, the number the
// next invoice and the next credit note will get. get_/save_fe_sequences work
// on the default issuer's invoice counter only; the other three on every
// active issuer, both counters, and in warehouse mode the routes' series too.
// The counters are those the reservation reads and raises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/fiscal/fe_sequences/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db { class Database; }

namespace mq::fe_sequences {

Result<FeSequenceSettings> get_fe_sequences(db::Database& db);
// Stores the default issuer's next invoice number under the codes exactly as
// stored (not normalised). Needs `setting_system`.
Result<void> save_fe_sequences(const RequestCtx& ctx, db::Database& db, std::int64_t secuencial_factura);

Result<std::vector<IssuerSequenceRow>> get_fe_sequences_all(const RequestCtx& ctx, db::Database& db);
// Both counters of an active issuer's default series. Needs `setting_system`;
// writes both or neither.
Result<void> save_fe_sequences_for(const RequestCtx& ctx, db::Database& db, std::string issuer_type,
                                   std::int64_t issuer_id, std::int64_t secuencial_factura,
                                   std::int64_t secuencial_nc);
// Every update or none; answers how many were written. Needs
// `setting_system` unless the list is empty.
Result<std::int64_t> save_fe_sequences_bulk(const RequestCtx& ctx, db::Database& db,
                                            std::vector<IssuerSeqUpdate> updates);

}  // namespace mq::fe_sequences
