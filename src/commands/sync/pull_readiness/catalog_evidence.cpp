/*
 * Keeps, in one app_meta row, evidence that the product catalogue was downloaded and brought up to
 * date for one session and device. It moves through fixed stages: save_catalog_evidence starts it
 * at an anchor, advance_catalog_evidence follows the page walk to the end of the baseline, and the
 * two confirm functions then record the catch-up and a later reconciliation. These steps load the
 * row through load_context_evidence, which treats evidence of another session or device as absent.
 * Advancing, confirming and deleting require a transaction already open, so the evidence commits
 * with the data it describes; saving opens its own savepoint.
 */
#include <chrono>
#include <cstdio>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_readiness/operations.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "device_identity/device_identity.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/product_page_check.hpp"

namespace mq::pull_readiness {

namespace {

using sync_run::Evidence;
using sync_run::kCatalogEvidenceKey;

constexpr const char* kEvidenceDateText = "Fecha de evidencia de catálogo inválida.";
constexpr const char* kInsideDataText = "La evidencia se confirma junto con los datos.";
constexpr const char* kWalkChangedText = "Cambió la evidencia durante la descarga de catálogo.";

Result<time::TimePoint> evidence_date(std::string_view text) {
  const auto parsed = time::parse_rfc3339(text);
  if (!parsed) return Error{kEvidenceDateText};
  return *parsed;
}

Result<std::optional<std::string>> meta_value(db::Conn& c, const char* key) {
  return db::query_value<std::string>(
      c, "Error leyendo la evidencia del catálogo", "SELECT value FROM app_meta WHERE key=?1", key);
}

// Exactly 64 digits, in either case; a shorter, longer or empty text fails on its length.
bool hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char ch : text) {
    const bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Keeps the order of the stages: reconciled_at needs caught_up_at, which needs baseline_done. That
// order also guarantees that `caught` is set where the last check reads it. Equal times pass:
// caught up and reconciled both at 10:00 is valid, reconciled at 09:59 is not.
bool evidence_valid(const Evidence& e) {
  if (e.version != 1 || !hex64(e.context) || text::trim_unicode_space(e.device).empty()) return false;
  if (!device_identity::is_uuid_text(e.generation) || e.after_id < 0) return false;
  if (e.caught_up_at && !e.baseline_done) return false;
  if (e.reconciled_at && !e.caught_up_at) return false;
  if (!time::parse_rfc3339(e.anchor)) return false;
  std::optional<time::TimePoint> caught;
  if (e.caught_up_at) {
    caught = time::parse_rfc3339(*e.caught_up_at);
    if (!caught) return false;
  }
  if (e.reconciled_at) {
    const auto reconciled = time::parse_rfc3339(*e.reconciled_at);
    if (!reconciled || *reconciled < *caught) return false;
  }
  return true;
}

// A device without an id reads as an empty text, which no valid evidence can match.
Result<std::string> stored_device(db::Conn& c) { return TRY(meta_value(c, "device_id")).value_or(""); }

Result<void> require_transaction(db::Conn& c) {
  if (!c.in_transaction()) return Error{kInsideDataText};
  return success();
}

}  // namespace

// A missing row and an invalid one both come back empty, though only the invalid one gives a
// warning. Where the difference matters, the caller has to look at the raw row as well, as
// save_catalog_evidence does. A failed read remains an error.
Result<std::optional<Evidence>> read_catalog_evidence(db::Conn& c) {
  const auto stored = TRY(meta_value(c, kCatalogEvidenceKey));
  if (!stored) return std::optional<Evidence>{};
  auto read = sync_run::read_evidence_text(*stored);
  if (!read.ok() || !evidence_valid(read.value())) {
    sync_run::warn_invalid_catalog_evidence_once();
    return std::optional<Evidence>{};
  }
  return std::optional<Evidence>{std::move(read).value()};
}

// A changed session is an error, while evidence written for another context or device only reads
// as empty and stays stored.
Result<std::optional<Evidence>> load_context_evidence(db::Conn& c, const cloud::SyncSession& session) {
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  auto evidence = TRY(read_catalog_evidence(c));
  if (!evidence) return evidence;
  const std::string device = TRY(stored_device(c));
  if (evidence->context != cloud::sync_session_to_json(session) || evidence->device != device) {
    return std::optional<Evidence>{};
  }
  return evidence;
}

// The date is checked before the row is replaced. The returned text is exactly what was stored,
// and advance_catalog_evidence later expects it back unchanged.
Result<std::string> write_catalog_evidence(db::Conn& c, const Evidence& evidence, std::string_view now) {
  TRY(evidence_date(now));
  std::string text = sync_run::evidence_text(evidence);
  TRY(db::execute(
      c, "Error guardando la evidencia del catálogo",
      "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3)",
      kCatalogEvidenceKey, text, std::string(now)));
  return text;
}

// Writes a date in one fixed form with six fraction digits and a final Z, so ".5" becomes
// ".500000" and ".1234567" becomes ".123456".
Result<std::string> normalize_evidence_date(std::string_view text) {
  const time::TimePoint t = TRY(evidence_date(text));
  // A moment before 1970 has a negative count. At a quarter of a second before it the remainder is
  // -250000, and adding a million below gives 750000, the fraction counted up from the whole
  // second underneath.
  const auto micros =
      std::chrono::floor<std::chrono::microseconds>(t.time_since_epoch()).count() % 1'000'000;
  std::string out = time::sqlite_datetime(t);
  // Position 10 is the blank between date and time in SQLite's text form.
  out[10] = 'T';
  char fraction[24];
  std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros < 0 ? micros + 1'000'000 : micros));
  return out + fraction + "Z";
}

// Returns the evidence text that a page walk must carry, either resumed or newly started. An empty
// answer means that this walk cannot be tracked, not that it failed.
Result<std::optional<std::string>> save_catalog_evidence(db::Conn& c, const cloud::SyncSession& session,
                                                         std::int64_t cursor, std::string_view now) {
  using Answer = std::optional<std::string>;
  auto tx = TRY(db::savepoint_in(c, "save_catalog_evidence"));
  // A row that is present but not valid is left in place, and no new evidence is started over it.
  if (TRY(meta_value(c, kCatalogEvidenceKey)) && !TRY(read_catalog_evidence(c))) return Answer{};
  const auto evidence = TRY(load_context_evidence(c, session));
  if (evidence) {
    if (evidence->baseline_done) return Answer{};
    // Resuming needs the walk to stand exactly where the evidence does. With after_id 500, a
    // cursor of 500 goes on, while 400 or 600 is an error.
    if (cursor != evidence->after_id) {
      return Error{"El recorrido de catálogo no coincide con su evidencia; se conserva el avance."};
    }
    // Writing the row again makes the stored text and the returned one identical, even if the old
    // row was formatted differently.
    std::string text = TRY(write_catalog_evidence(c, *evidence, now));
    TRY(tx.commit("Error guardando la evidencia del catálogo"));
    return Answer{std::move(text)};
  }
  // New evidence has to begin at 0. A walk starting after id 500 would say nothing about the
  // products up to 500.
  if (cursor != 0) return Answer{};
  // A walk starts only right after a finished delta window, so its anchor is
  // a cursor every product change after it is pulled from.
  const auto terminal = TRY(meta_value(c, "product_window_v2_terminal"));
  if (!terminal) return Answer{};
  const auto mark = json::parse(*terminal);
  if (!mark.ok()) return Answer{};
  const auto anchor = TRY(meta_value(c, "last_pull_cursor"));
  if (!anchor) return Answer{};
  const time::TimePoint anchor_at = TRY(evidence_date(*anchor));
  const std::string context = cloud::sync_session_to_json(session);
  const json::Json& m = mark.value();
  if (!m.is_object()) return Answer{};
  // The finished window has to belong to this same session; a mark left by another one starts
  // nothing.
  const auto mark_context = m.find("context");
  if (mark_context == m.end() || !mark_context->is_string() || mark_context->get<std::string>() != context) {
    return Answer{};
  }
  const auto until = m.find("until");
  if (until == m.end() || !until->is_string()) return Answer{};
  const auto until_at = time::parse_rfc3339(until->get<std::string>());
  // Compared as points in time, so one instant written in two ways still matches. A window that
  // ended anywhere other than at the current pull cursor does not support the anchor.
  if (!until_at || *until_at != anchor_at) return Answer{};
  const std::string device = TRY(stored_device(c));
  // evidence_valid refuses a blank device, so a row written with one would read as invalid from
  // then on.
  if (text::trim_unicode_space(device).empty()) return Answer{};
  Evidence fresh;
  fresh.version = 1;
  fresh.context = context;
  fresh.device = device;
  // A new id for each started walk; it has to be UUID text to pass evidence_valid.
  fresh.generation = sync_outbox::new_local_id();
  fresh.anchor = *anchor;
  std::string text = TRY(write_catalog_evidence(c, fresh, now));
  TRY(tx.commit("Error guardando la evidencia del catálogo"));
  return Answer{std::move(text)};
}

// Moves the evidence past one page. `expected` is compared with the stored text character by
// character, so if anything else has advanced, replaced or removed the evidence since the caller
// received it, the call fails, and with it the page that apply_product_page was writing.
Result<void> advance_catalog_evidence(db::Conn& c, const cloud::SyncSession& session, std::string_view expected,
                                      std::int64_t last_id, bool has_more, std::string_view now,
                                      const json::Json& page) {
  TRY(require_transaction(c));
  const auto products = page.is_object() ? page.find("products") : page.end();
  if (!page.is_object() || products == page.end() || !products->is_array()) {
    return Error{"Proyección de catálogo ausente."};
  }
  // Goes over the page as received, including a repeated product that the page check had skipped.
  for (const auto& product : *products) TRY(sync_outbox::validate_product_page(product));
  auto evidence = TRY(load_context_evidence(c, session));
  if (!evidence) return Error{"Cambió el contexto de evidencia del catálogo."};
  const auto stored = TRY(meta_value(c, kCatalogEvidenceKey));
  if (!stored || *stored != expected) return Error{kWalkChangedText};
  // last_id may equal after_id, which is what an empty last page gives. Moving backwards, or past
  // a finished baseline, is refused.
  if (evidence->baseline_done || last_id < evidence->after_id) return Error{kWalkChangedText};
  evidence->after_id = last_id;
  evidence->baseline_done = !has_more;
  TRY(write_catalog_evidence(c, *evidence, now));
  return success();
}

// Records that the changes made since the anchor have been pulled. Evidence that is absent,
// unfinished or already caught up is left alone with success, so the caller's transaction goes on
// and the first catch-up time stays.
Result<void> confirm_catalog_catch_up(db::Conn& c, const cloud::SyncSession& session,
                                      const std::optional<std::string>& window_start, std::string_view window_end,
                                      std::string_view now) {
  TRY(require_transaction(c));
  // With no row there is nothing to confirm, and returning here skips the session check inside
  // load_context_evidence, which could fail.
  if (!TRY(meta_value(c, kCatalogEvidenceKey))) return success();
  auto evidence = TRY(load_context_evidence(c, session));
  if (!evidence || !evidence->baseline_done || evidence->caught_up_at) return success();
  const time::TimePoint anchor = TRY(evidence_date(evidence->anchor));
  std::optional<time::TimePoint> start;
  if (window_start) start = TRY(evidence_date(*window_start));
  const time::TimePoint end = TRY(evidence_date(window_end));
  // The window has to reach across the anchor. For an anchor at 10:00, 09:55 to 10:05 counts and
  // so does a start at exactly 10:00; 10:01 to 10:05 leaves a gap, and 09:00 to 10:00 ends too
  // early. A missing start sets no lower limit.
  if ((start && *start > anchor) || end <= anchor) return success();
  evidence->caught_up_at = std::string(now);
  TRY(write_catalog_evidence(c, *evidence, now));
  return success();
}

// Records a reconciliation run against evidence that has already caught up. A run that does not
// qualify leaves the row as it was and still returns success.
Result<void> confirm_catalog_reconciliation(db::Conn& c, std::string_view context, std::string_view run_start,
                                            std::string_view now) {
  TRY(require_transaction(c));
  if (!TRY(meta_value(c, kCatalogEvidenceKey))) return success();
  const cloud::SyncSession session = TRY(cloud::load_sync_session(c));
  auto evidence = TRY(load_context_evidence(c, session));
  if (!evidence || evidence->context != context || !evidence->caught_up_at) return success();
  const time::TimePoint started = TRY(evidence_date(run_start));
  // The run has to start at or after the catch-up. With a catch-up at 10:00, a run begun at 10:00
  // counts and one begun at 09:59 does not. The check below also refuses an end before the start,
  // which would make no sensible order.
  if (started < TRY(evidence_date(*evidence->caught_up_at))) return success();
  if (TRY(evidence_date(now)) < started) return success();
  // Later runs replace this time, unlike caught_up_at, and so renew the 24 hours that
  // catalog_evidence_current allows.
  evidence->reconciled_at = std::string(now);
  TRY(write_catalog_evidence(c, *evidence, now));
  return success();
}

// Deletes only valid evidence whose baseline is not done. It reads the row without comparing
// session or device, so an unfinished walk of another session goes too, while finished and invalid
// rows stay.
Result<void> drop_unfinished_catalog_evidence(db::Conn& c) {
  TRY(require_transaction(c));
  const auto evidence = TRY(read_catalog_evidence(c));
  if (!evidence || evidence->baseline_done) return success();
  TRY(db::execute(
      c, "Error borrando la evidencia del catálogo", "DELETE FROM app_meta WHERE key=?1", kCatalogEvidenceKey));
  return success();
}

// Deletes the row whatever its state, including an invalid one that keeps save_catalog_evidence
// from starting anew.
Result<void> invalidate_catalog_evidence(db::Conn& c) {
  TRY(require_transaction(c));
  TRY(db::execute(
      c, "Error borrando la evidencia del catálogo", "DELETE FROM app_meta WHERE key=?1", kCatalogEvidenceKey));
  return success();
}

// The text returned is the evidence's anchor, given only between the end of the baseline and the
// catch-up; at other stages the answer is empty.
Result<std::optional<std::string>> read_catalog_evidence_device(db::Conn& c, const cloud::SyncSession& session) {
  const auto evidence = TRY(load_context_evidence(c, session));
  if (!evidence || !evidence->baseline_done || evidence->caught_up_at) return std::optional<std::string>{};
  return std::optional<std::string>{evidence->anchor};
}

// True from the catch-up until the first reconciliation is recorded; later ones do not make it
// true again.
Result<bool> catalog_reconcile_pending(db::Conn& c, const cloud::SyncSession& session) {
  const auto evidence = TRY(load_context_evidence(c, session));
  return evidence && evidence->caught_up_at && !evidence->reconciled_at;
}

Result<bool> catalog_evidence_current(db::Conn& c, std::string_view now) {
  if (!TRY(meta_value(c, kCatalogEvidenceKey))) return false;
  const cloud::SyncSession session = TRY(cloud::load_sync_session(c));
  const auto evidence = TRY(load_context_evidence(c, session));
  if (!evidence || !evidence->reconciled_at) return false;
  const auto age = TRY(evidence_date(now)) - TRY(evidence_date(*evidence->reconciled_at));
  // Reconciled 23 hours and 59 minutes ago is current, exactly 24 hours ago is not. A time later
  // than `now`, as after the clock was set back, gives a negative age and is not current either.
  return age >= std::chrono::seconds(0) && age < std::chrono::hours(24);
}

// Evidence that is missing or out of date gives an empty answer. Once it has passed as current it
// is loaded again, and a part missing at that point is an error, which also guards the
// dereferences below.
Result<std::optional<AttestationEvidence>> attestation_evidence(db::Conn& c, std::string_view now) {
  if (!TRY(catalog_evidence_current(c, now))) return std::optional<AttestationEvidence>{};
  const cloud::SyncSession session = TRY(cloud::load_sync_session(c));
  const auto evidence = TRY(load_context_evidence(c, session));
  if (!evidence) return Error{"Cambió la evidencia local de catálogo."};
  const std::string anchor = TRY(normalize_evidence_date(evidence->anchor));
  if (!evidence->caught_up_at) return Error{"Catch-up ausente."};
  const std::string caught_up = TRY(normalize_evidence_date(*evidence->caught_up_at));
  if (!evidence->reconciled_at) return Error{"Reconciliación ausente."};
  const std::string reconciled = TRY(normalize_evidence_date(*evidence->reconciled_at));
  // The proof carries the normalized dates, so equal instants give equal text however the stored
  // row wrote them. The generation travels beside it, not inside.
  json::Json proof = json::Json::object();
  proof["anchor"] = anchor;
  proof["caught_up_at"] = caught_up;
  proof["reconciled_at"] = reconciled;
  proof["v"] = 1;
  return std::optional<AttestationEvidence>{AttestationEvidence{evidence->generation, std::move(proof)}};
}

}  // namespace mq::pull_readiness
