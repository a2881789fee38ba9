// The pull run's section appliers and records, as the page applier of a
// "/pull" answer calls them: each runs on the caller's connection inside its
// transaction and answers success or one failure text (the database's own
// text unless a step names its own).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "commands/sync/pull_sync/records.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::cloud { struct SyncSession; }

namespace mq::pull_sync {

// One catalogue table written from one section of "changes".
struct CatalogSectionLayout {
  std::string_view section_key;
  std::string_view table;
  std::vector<std::string_view> columns;
  std::vector<std::pair<std::string_view, std::string_view>> constant_columns;
  // A kind the shop may rename or delete here: such a change is held by the
  // version mark of the record it was made over (`cloud_version`,
  // `local_edit_over`), and the kind's name is what the log line calls it.
  // Empty: the table is written as the cloud sends it.
  std::string_view held_kind = {};
  bool held_deletable = false;  // a deletion here is one of those changes
};

// The layout of a section key, or null; the only road from a key to a table.
const CatalogSectionLayout* find_catalog_section_layout(std::string_view section_key);

// Deletes the section's "deleted" ids (a payment method is retired instead)
// and writes each "created" record with INSERT OR REPLACE, except over a
// change held by its version mark that still stands; a record without a
// usable id is skipped with a "[pull_sync]" line on standard error.
Result<void> apply_pulled_catalog_section(db::Conn& c, const json::Json& changes, const CatalogSectionLayout& layout,
                                          std::string_view time_text);

// Sets boxes_local.account_id from "cash_accounts" (the value itself when it
// is a list, else its "created"); elements without two integers are skipped.
Result<void> apply_pulled_cash_accounts(db::Conn& c, const json::Json& changes);

// Deletes the "deleted" users and upserts each "created" one on remote_id,
// setting only the columns the cloud sends: a row's role, phone, cloud user
// id and upload state stay. "orders_contexts" then sets each listed user's
// order permissions, and the signed-in user's session row with them.
Result<void> apply_pulled_desktop_users(db::Conn& c, const json::Json& changes, std::string_view time_text);

// Writes each "created" client: matched by remote id, else an offline
// client with the same document (not blank nor the final consumer's), as it
// stands or as its creation sent it, is linked; a client with an unsent
// local edit keeps its values, and one deleted here stays deleted while the
// record is the version the deletion was made over (pull_rebase). A client
// without a document that may be one created here whose push went out and is
// not settled (same name and phone, now or as sent) waits in
// clients_pull_deferred and is written by the first pull after that push
// settles, before the page's own; a held copy the answer gave to one of
// this desktop's clients only links it. Deleted ids are soft-deleted once.
Result<void> apply_pulled_clients(db::Conn& c, const json::Json& changes, std::string_view time_text);

// Soft-deletes the "deleted" products and rewrites each "created" one whole
// (then its price snapshot, incomplete prices left alone). A cloud product
// changed here (an edit, its price list, its taxes, its deletion) keeps the
// change while the record is the cloud version it was made over; a record of
// another version replaces it and the shop's price list, logged (pull_rebase
// names what it replaced). The same holds for upsert_pulled_product, whose
// stock is written either way, as the cloud's figure with the stock changes
// made here that the cloud has not acknowledged (a place with one sent and
// unanswered keeps its local figure).
Result<void> apply_pulled_products(db::Conn& c, const json::Json& changes, std::string_view time_text);

// Writes one product of a product page, delta or repair whole, with its
// price list and stock, as 'synced' and not deleted; answers its id. A
// record without a usable id, a price of another product or company, or
// stock of another company is refused, and the caller drops the page.
Result<std::int64_t> upsert_pulled_product(db::Conn& c, const json::Json& record, std::int64_t empresa_id,
                                           std::string_view time_text);

// What the catalogue holds of the products a run of pulled records writes:
// read once for a whole page rather than a row at a time, then kept as the
// run writes (a price written for one product is that product's for the
// next record). A page's ids rise, so no record meets a product the run
// itself wrote.
struct StoredProduct {
  std::optional<std::int64_t> empresa_id;
  std::optional<std::string> sync_status;
  std::optional<std::string> local_id;
  std::optional<std::string> local_edit_over;
  std::string name;
  double unit_price = 0;
  double tax_percent = 0;
  std::optional<std::string> deleted_at;
};
struct StoredPrice {
  std::optional<std::int64_t> empresa_id;
  std::optional<std::int64_t> product_id;
};
struct StoredCatalogueRows {
  std::unordered_map<std::int64_t, StoredProduct> products;  // by remote id
  std::unordered_map<std::int64_t, StoredPrice> prices;      // by remote id, the records' prices only
  std::unordered_multimap<std::int64_t, std::int64_t> price_ids_of_product;
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> stock_company;  // by product and warehouse
  std::optional<std::optional<double>> margin;  // the automatic margin, once asked
  // pull_rebase's stock deltas, by product and warehouse, once asked.
  std::optional<pull_rebase::StockDeltas> stock_deltas;
};

// The stored products with ids lowest..highest, their stock, and the stored
// prices the records list, in three reads.
Result<StoredCatalogueRows> read_stored_catalogue_rows(db::Conn& c, std::int64_t lowest, std::int64_t highest,
                                                       const std::vector<const json::Json*>& records);

// upsert_pulled_product for each record of a checked page, in order, on rows
// read beforehand, which it keeps current: a product of another company
// refuses the page, one with an unsent local change is passed over. The rows
// go out together at the end, many to a statement. Answers how many
// products were written.
Result<std::int64_t> upsert_pulled_page(db::Conn& c, const std::vector<const json::Json*>& records,
                                        std::int64_t empresa_id, std::string_view time_text,
                                        StoredCatalogueRows& stored);

// The products of a checked delta page: every entry needs a usable id, and a
// product with unsent local changes is neither deleted nor overwritten.
Result<void> apply_pulled_product_delta(db::Conn& c, const json::Json& changes, std::string_view time_text);

// Replaces each listed combo's recipe with its snapshot and removes the
// recipe of each deleted one; a snapshot that does not hold together fails
// the page with its sentence.
Result<void> apply_pulled_combos(db::Conn& c, const json::Json& changes, std::string_view time_text);

// Writes the cloud's point-of-sale settings into the one snapshot row, then
// puts back the values the desktop owns (its print choice, its local edits).
Result<void> apply_pulled_pos_settings(db::Conn& c, const json::Json& changes, std::string_view time_text);

// The side sections of the catalogue, lenient like the full answer: extra
// prices (a product whose last snapshot was complete, or whose change made
// here stands, keeps its list), stock per warehouse (rebased as a product's
// is), and lots with their expiry.
Result<void> apply_pulled_product_prices(db::Conn& c, const json::Json& changes, std::string_view time_text);
Result<void> apply_pulled_product_warehouses(db::Conn& c, const json::Json& changes, std::string_view time_text);
Result<void> apply_pulled_product_dates(db::Conn& c, const json::Json& changes, std::string_view time_text);

// Replaces the company settings row with the cloud's record, then puts back
// what this desktop owns: the default client, the lot switches and margin,
// and the point-of-sale fields once they were edited here. The time zone
// goes to the session.
Result<void> apply_pulled_settings(db::Conn& c, const json::Json& changes, std::string_view time_text);

// The company's additional taxpayer numbers: one with an unsent change is
// left alone; a locally edited one takes only its RUC and legal name.
Result<void> apply_pulled_ruc_adicionales(db::Conn& c, const json::Json& changes, std::string_view time_text);

// ---- Pull result and product scope markers ----

// Stores the finish time, the product count, the warning ("" for none) and
// the sync context key the result belongs to, all four or none. A session or
// device that cannot be read writes nothing; a failed write is the error.
Result<void> save_pull_result(db::Conn& c, std::int64_t products, const std::optional<std::string>& warning);

// "pricing_mode_contract_2:" + company + ":" + the SHA-256 of the cloud
// address: the scope the downloaded product catalogue belongs to.
Result<std::string> product_pull_scope_key(db::Conn& c);

// Starts the product pull of a new scope (company, base address, pricing
// contract) from the beginning when it has no marker yet.
Result<void> ensure_product_pull_scope(db::Conn& c);

// Whether the products of the current scope were not walked to the end.
Result<bool> product_scope_incomplete(db::Conn& c);

// Where the "/pull" window starts: the evidence's anchor when given; none (a
// full snapshot) while combo groups wait for a repull or before the first
// pull; else the stored cursor.
Result<std::optional<std::string>> select_pull_since(db::Conn& c, const std::optional<std::string>& evidence_cursor,
                                                     const std::optional<std::string>& stored_cursor,
                                                     bool first_pull_done);

// Whether the catalogue evidence is current now.
Result<bool> catalog_evidence_current_now(db::Conn& c);

// ---- Product window attempt and product delta ----

// A company's claim on the product window.
struct PullAttemptClaim {
  std::string key;           // the app_meta key
  std::string attempt_json;  // the attempt as written
  std::string context;       // the session's context key
  std::int64_t attempts = 0;
};

// The claim, or none while an attempt of this context or its retry wait
// still holds (force takes it anyway). Own transaction.
Result<std::optional<PullAttemptClaim>> claim_pull_attempt(db::Conn& c, const cloud::SyncSession& session,
                                                           std::int64_t now_unix, bool force);
// Removes the current company's attempt. Own transaction.
Result<void> clear_pull_attempt(db::Conn& c, const cloud::SyncSession& session);
// Writes the attempt in the caller's transaction; answers the text written.
Result<std::string> save_pull_attempt(db::Conn& c, const std::string& key, const Attempt& attempt,
                                      std::int64_t written_at_unix);
// The wait after a count of failed attempts, spread by the key's bytes so
// that desktops do not retry in step. Pure.
std::int64_t reconcile_retry_delay(std::int32_t attempts, std::string_view key);

// The stored product delta checkpoint of this context and company, if any.
// One left by another context is ignored, not read.
Result<std::optional<Pending>> read_pending_product_pull(db::Conn& c, std::string_view context,
                                                         std::int64_t empresa_id);

// A product delta page accepted by its checks.
struct CheckedProductDelta {
  std::string context;
  std::string until;
  std::optional<Pending> next;  // none on the window's last page
  std::optional<std::string> previous;
  std::optional<std::string> from;
  std::int64_t empresa_id = 0;
};

// The answer's product delta page checked against the checkpoint it
// continues; none when the answer carries no delta. Pure.
Result<std::optional<CheckedProductDelta>> check_product_delta(const json::Json& answer,
                                                               const std::optional<Pending>& pending,
                                                               const std::optional<std::string>& since,
                                                               std::int64_t empresa_id, std::string_view context);

// The channel stock revision copied into each pulled answer.
Result<std::int64_t> read_channel_stock_revision(db::Conn& c);

// ---- Line-contract repairs of pulled sales ----

// Records once per company that the cloud speaks line contract 2.
Result<void> mark_line_contract_2_seen(db::Conn& c, std::int64_t empresa_id);
// Whether the waiting repair of the sale may be confirmed now; a repair that
// never can (sale gone or annulled, an event past recall) is abandoned.
Result<bool> line_contract_repair_ready(db::Conn& c, std::int64_t empresa_id, std::int64_t remote_id);

// ---- Pulled sale origin ----

// Whether a pulled sale may be written: held back (with why), a database
// failure (a context and the database's text), or ready with a value.
enum class PulledSaleKind { Held, Failed, Ready };
template <class T>
struct PulledSaleOutcome {
  PulledSaleKind kind = PulledSaleKind::Ready;
  std::string message;
  T value{};
};

// The local rows that already carry a pulled sale's cloud id. Ambiguous:
// two local rows could be the sale (the outcome's message says which case);
// the sale waits in the queue of held-back sales for a person to reconcile
// them, and the pull goes on with the others.
enum class LocalSaleState { Clear = 0, PendingLocalEvent = 1, Deleted = 2, Ambiguous = 3 };

// Proves that a pulled sale is the one this desktop's outbox pushed (event,
// entity, device, payload hash), gives the local sale its cloud id and
// mapping, then reports the local rows holding that id. What cannot be
// proven is held for manual reconciliation before any write; two local rows
// are never merged, and a pair of them is reported Ambiguous with nothing
// written. Writes only inside the caller's transaction, which the caller
// rolls back on Held or Failed.
PulledSaleOutcome<LocalSaleState> link_pulled_sale_to_origin(db::Conn& c, const json::Json& sale,
                                                             std::int64_t empresa_id, const std::string& synced_at);

// Whether a pulled sale that no local sale carries yet, and that names no
// origin, may be this desktop's own sale whose push is not settled: a
// "sale.created" that went out (tried at least once, or reserved by a push)
// with no answer applied or refused for good, its sale still without a cloud
// id. The cloud may have applied it and the answer been lost; taken now, the
// pulled sale would be a second copy once the answer comes. The caller holds
// it back until then. Only a sale that could be one of those is held: the
// pulled "local_id" when the cloud sends one (one of theirs, in any form of
// its UUID), else its "device_id" (the device of one of theirs), else its
// grand total (to the cent; an unreadable one is held). Sales of other tills
// are taken as they come. A failed read is the engine's text.
Result<bool> may_be_unsettled_own_sale(db::Conn& c, const json::Json& sale, std::int64_t empresa_id,
                                       std::int64_t remote_id);

// Whether the cloud's payload hash is the hash of what was pushed: the
// frozen wire payload's when the push kept one, else the stored one (with or
// without its "sha256:" prefix). Never Held.
PulledSaleOutcome<bool> read_frozen_operation_origin(db::Conn& c, std::int64_t empresa_id, const std::string& event_id,
                                                     const std::string& local_entity_id, const std::string& device_id,
                                                     const std::string& type, const std::string& local_hash,
                                                     const std::string& cloud_hash);

}  // namespace mq::pull_sync
