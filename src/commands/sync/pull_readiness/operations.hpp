// The catalogue evidence's own declarations: the stored record read, checked
// and written, its date form, and the drop of an unfinished walk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/sync/pull_readiness/pull_readiness.hpp"
#include "core/result.hpp"
#include "sync_run/evidence.hpp"

namespace mq::db { class Conn; }
namespace mq::cloud { struct SyncSession; }

namespace mq::pull_readiness {

// The stored evidence when it passes every check of the record; none when no
// text is stored or it is invalid (told once per process on standard error;
// the text stays).
Result<std::optional<sync_run::Evidence>> read_catalog_evidence(db::Conn& c);

// The stored evidence when it belongs to this session's context and this
// device. Fails with ensure_sync_session_unchanged's text first.
Result<std::optional<sync_run::Evidence>> load_context_evidence(db::Conn& c, const cloud::SyncSession& session);

// Stores the evidence with now as its time; answers the text written.
// "Fecha de evidencia de catálogo inválida." when now does not parse.
Result<std::string> write_catalog_evidence(db::Conn& c, const sync_run::Evidence& evidence, std::string_view now);

// UTC, six digits of fraction and "Z"; "Fecha de evidencia de catálogo
// inválida." for a text that is not an RFC 3339 time.
Result<std::string> normalize_evidence_date(std::string_view text);

// A product pull restarted from zero, inside its transaction: removes a
// valid walk that has not finished its baseline; anything else stays.
Result<void> drop_unfinished_catalog_evidence(db::Conn& c);

}  // namespace mq::pull_readiness
