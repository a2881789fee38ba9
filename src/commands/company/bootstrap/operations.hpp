// What the page and the sale screen read without the cloud: the company's
// master-data record rebuilt from the local tables, the point-of-sale
// settings and single choices kept on this desktop, and the offline switch;
// the fetch and import of the master data. The unit's operations, for its
// binding table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/company/bootstrap/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"
#include "core/text/integer.hpp"

namespace mq::db {
class Database;
class Guard;
}  // namespace mq::db
namespace mq::cloud { struct SyncSession; }

namespace mq::bootstrap {

// The record of the request's company and user, rebuilt from the local
// tables. Values that cannot be read fall back as each part says; fails with
// "No hay datos locales. Conecte a la nube primero." without the company's
// row, and with the database's error (most prefixed "Error: ") when a
// statement cannot run. Writes nothing but the warehouse catalogue's tables
// and what resolving the default warehouse records. The LAN road replaces
// `permissions` with its session's before answering.
Result<BootstrapData> build_local_context(const RequestCtx& ctx, db::Guard& g);
Result<BootstrapData> load_local_context(const RequestCtx& ctx, db::Database& db);

// Whether the text is exactly one of the eight SRI payment-form codes.
bool is_sri_payment_code(std::string_view code);

// An optional sign and ASCII digits within the 64-bit range; nothing else.
inline constexpr auto parse_meta_integer = &text::parse_int64;
// The sync strategy when it is exactly one the desktop knows, else none.
std::optional<std::string> accepted_sync_strategy(const std::optional<std::string>& strategy);
// The emission mode of a company record that names none.
std::string default_ruc_selector();

Result<PosLocalSettings> get_pos_local_settings(const RequestCtx& ctx, db::Database& db);
// One transaction; the payment-form code is checked first ("Forma de pago SRI
// inválida: " and the trimmed code) and the acting user must hold
// `setting_system`.
Result<void> save_pos_local_settings(const RequestCtx& ctx, db::Database& db, PosLocalSettings settings);

Result<void> select_offline_warehouse(const RequestCtx& ctx, db::Database& db, std::int64_t warehouse_id);
Result<void> save_default_client(const RequestCtx& ctx, db::Database& db, std::optional<std::string> local_id);
Result<std::optional<std::int64_t>> get_default_sale_tax(db::Database& db);
Result<void> update_default_sale_tax(const RequestCtx& ctx, db::Database& db, std::optional<std::int64_t> tax_id);
Result<std::int32_t> get_show_all_products(db::Database& db);
// Space available to the user on the data folder's file system, in GiB with
// one decimal; 100.0 when it cannot be measured.
Result<double> check_disk_space_gb(db::Database& db);

// Stores the switch, then tells the cloud when a token is at hand. The
// cloud's outcome is dropped: the answer is null unless the local write fails.
Result<void> set_desktop_offline_mode(const RequestCtx& ctx, db::Database& db, bool enabled);

// The address of the master-data request: the built-in cloud address (never
// the installation's own cloud_base_url) followed by "/bootstrap".
std::string bootstrap_url();
// The cloud's answer body read as the record, straight from the text; the
// error is the reader's message with its position.
Result<BootstrapData> read_bootstrap_answer(std::string_view body);
// At most `max_bytes` of the text, cut back to end on a whole UTF-8 character.
std::string utf8_byte_prefix(std::string_view bytes, std::size_t max_bytes);

// Asks the cloud for the company's master data (the sync session, the token
// and the device identity read first, each under its own lock hold), imports
// it and answers it with the stored sales-channel configuration and the PIN
// fields blank. Never holds the database while the request is out.
Result<BootstrapData> bootstrap_fetch(const RequestCtx& ctx, db::Database& db);

// Writes the record into the local tables in one transaction, keeping the
// values chosen on this desktop; aborts, writing nothing, when the device,
// the sync session or the company changed since `session` was read, when a
// warehouse belongs to another company, or when any row cannot be read or
// written, except the cosmetic ones named in the import (expense
// categories), which are logged and skipped. Answers the sales-channel
// configuration as stored, read in the same transaction.
Result<std::optional<json::Json>> import_bootstrap(const RequestCtx& ctx, db::Database& db,
                                                   const BootstrapData& data, const cloud::SyncSession& session,
                                                   std::string_view device_id);

}  // namespace mq::bootstrap
