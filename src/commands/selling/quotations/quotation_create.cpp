// A new quotation: its number from the shared counter and the numbers in
// use, the header, the lines and the outbox event, in one savepoint.
#include <algorithm>

#include <fmt/format.h>

#include "cloud/device_id.hpp"
#include "commands/selling/quotations/operations.hpp"
#include "commands/selling/quotations/quotations.hpp"
#include "commands/selling/quotations/records.hpp"
#include "core/command/session.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "core/json/json.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::quotations {
namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kQuotationCreated = "quotation.created";

// Reads one number from the session with a fixed query. A query that fails keeps its database
// error, while one that finds no value is answered as having no active session.
Result<std::int64_t> session_value(db::Conn& c, std::string_view sql) {
  const auto value = TRY(db::query_value<std::int64_t>(c, "Error leyendo la sesión", sql));
  if (!value) return Error{"Sin sesion activa"};
  return *value;
}

// The counter when it is not behind the numbers in use, else the next
// number after them. A read that fails stops the creation: guessed, the
// number could repeat one in use.
Result<std::int64_t> next_sequence_number(db::Conn& c) {
  // A missing counter row leaves this empty and the numbers in use decide alone. Text that is not
  // a number casts to 0 in SQLite, which loses to the candidate below.
  const auto counter = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo el contador de cotizaciones",
      "SELECT CAST(value AS INTEGER) FROM app_meta WHERE key = 'next_quotation_ref'"));
  // Each quotation counts by the number in its ref: COT-00042 gives 42 and a ref of 17 gives 17. A
  // ref of neither form, or none, counts by its remote_id, else as 0. There is no filter on
  // company or deletion, so numbers of deleted quotations and of other companies also push the
  // next one up. An empty table gives 0.
  const auto highest = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo la última cotización",
      "SELECT COALESCE(MAX(CASE WHEN ref LIKE 'COT-%' THEN CAST(substr(ref, 5) AS INTEGER) "
      "WHEN ref GLOB '[0-9]*' THEN CAST(ref AS INTEGER) WHEN remote_id IS NOT NULL THEN remote_id ELSE 0 END), 0) "
      "FROM quotations"));
  // The addition is skipped at INT64_MAX, where it would overflow a signed integer.
  const std::int64_t candidate = highest && *highest < INT64_MAX ? *highest + 1 : 1;
  std::int64_t number = candidate;
  // With 41 as the highest number in use the candidate is 42: a counter at 50 wins and gives 50, a
  // counter left at 30 is ignored and gives 42.
  if (counter && *counter >= candidate) number = *counter;
  // A ref or remote_id can hold a negative number, so the result is raised to 1 at the least.
  return std::max<std::int64_t>(number, 1);
}

// A number that came with the request is used trimmed and leaves the counter alone;
// next_sequence_number takes it into account later, when it reads the numbers in use. Otherwise a
// number is taken and the counter moved past it, so this must run inside the savepoint that stores
// the quotation.
Result<std::string> quotation_number(db::Conn& c, const std::optional<std::string>& given, std::string_view now) {
  if (auto trimmed = text::trim_to_option(given)) return std::move(*trimmed);
  const std::int64_t number = TRY(next_sequence_number(c));
  // The counter holds the next number to give, as text: taking 42 stores "43". At INT64_MAX it
  // stays where it is rather than overflow.
  TRY(db::execute(c, "Error guardando next_quotation_ref en app_meta",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('next_quotation_ref', ?1, ?2)",
                  std::to_string(number == INT64_MAX ? number : number + 1), now));
  // Five digits is a minimum width: 42 becomes COT-00042 and 123456 becomes COT-123456. The prefix
  // must stay four characters long, because next_sequence_number reads the digits from the fifth.
  return fmt::format("COT-{:05}", number);
}

// The state is written as pending and local whatever the request's statut says. The arguments
// follow the placeholder numbers, and the last one, ?17, fills both created_at and updated_at.
Result<void> insert_header(db::Conn& c, const QuotationItem& q, std::int64_t empresa_id, std::int64_t user_id,
                           std::string_view now) {
  TRY(db::execute(c, "Error creando cotizacion",
                  "INSERT INTO quotations (local_id, ref, empresa_id, user_id, warehouse_id, client_id, "
                  "client_local_id, date, receipt_type, sub_total, tax_net, grand_total, tax_rate, discount, "
                  "shipping, notes, statut, sync_status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                  "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, 'pending', 'local', ?17, ?17)",
                  q.local_id, q.ref, empresa_id, user_id, q.warehouse_id, q.client_id, q.client_local_id, q.date,
                  q.receipt_type, q.sub_total, q.tax_net, q.grand_total, q.tax_rate, q.discount, q.shipping, q.notes,
                  now));
  return success();
}

// The line is tied to its quotation by the id passed in, not by anything the line itself carries.
// As in the header, the last placeholder fills both stamps.
Result<void> insert_line(db::Conn& c, const QuotationDetailItem& d, std::string_view quotation_local_id,
                         std::int64_t empresa_id, std::string_view now) {
  TRY(db::execute(c, "Error creando detalle cotizacion",
                  "INSERT INTO quotation_details (local_id, quotation_local_id, empresa_id, product_id, "
                  "sale_unit_id, quantity, unit_price, total, tax_net, tax_method, discount, discount_method, "
                  "product_name, product_code, type_product, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                  "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16)",
                  d.local_id, quotation_local_id, empresa_id, d.product_id, d.sale_unit_id, d.quantity, d.unit_price,
                  d.total, d.tax_net, d.tax_method, d.discount, d.discount_method, d.product_name, d.product_code,
                  d.type_product, now));
  return success();
}

// Written from the record, so the same request in another spelling (keys in
// another order, numbers as text) has the same digest.
std::string quotation_request_digest(const CreateQuotationRequest& request) {
  return crypto::sha256_hex(json::encode_text(request));
}

// A quotation already stored under the request's id: its first answer when
// the request is the same, a refusal when it is another; none when the id is
// new. A quotation stored without a digest (pulled, or made before digests
// were kept) cannot be told the same, so it refuses too.
Result<std::optional<QuotationItem>> stored_quotation_of_retry(db::Conn& c, const CreateQuotationRequest& request) {
  constexpr std::string_view kContext = "Error leyendo la cotización ya guardada";
  const std::string& id = request.quotation.local_id;
  // The LEFT JOIN tells two cases apart: no row means the id is new, while a row with NULL digest
  // columns means the quotation exists but its request was not kept. Deleted quotations are not
  // filtered out, so their ids count as taken.
  auto st = c.prepare(
      "SELECT d.request_sha256, d.answer_json FROM quotations q LEFT JOIN quotation_request_digests d "
      "ON d.quotation_local_id = q.local_id WHERE q.local_id = ?1 LIMIT 1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, id);
  const auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return std::nullopt;
  // The NULL tests come first, so the digest is compared only when both it and the answer are
  // there.
  if (st->is_null(0) || st->is_null(1) || st->text(0) != quotation_request_digest(request)) {
    return Error{fmt::format(
        "Ya existe una cotización guardada con el identificador {} y otro contenido. Revisa la cotización "
        "guardada antes de crearla de nuevo.",
        id)};
  }
  // A stored answer that cannot be read is an error and not a reason to create again, since the
  // quotation is already there.
  auto parsed = json::parse(st->text(1));
  if (!parsed.ok()) return Error{fmt::format("{}: la respuesta guardada no se puede leer.", kContext)};
  return std::optional<QuotationItem>{
      TRY(json::decode_prefixed<QuotationItem>(*parsed, "Error leyendo la cotización ya guardada: "))};
}

// The refusal of a quotation's text longer than its use allows.
Result<void> quotation_text_bounds(const CreateQuotationRequest& r) {
  using text::bounded_view;
  const QuotationItem& q = r.quotation;
  // The number is bounded here too, because one given by the caller is stored as it came, apart
  // from trimming.
  TRY(text::check_text_bounds({
      {"El identificador de la cotización", q.local_id, text::kIdBound},
      {"La fecha de la cotización", q.date, text::kLabelBound},
      {"El identificador del cliente", bounded_view(q.client_local_id), text::kIdBound},
      {"El tipo de comprobante", q.receipt_type, text::kLabelBound},
      {"La nota de la cotización", bounded_view(q.notes), text::kNoteBound},
      {"El estado de la cotización", q.statut, text::kLabelBound},
      {"El número de la cotización", bounded_view(q.ref), text::kCodeBound},
      {"El identificador del equipo", r.device_id, text::kIdBound},
  }));
  // The lines are checked after the header, and the first text past its bound ends the check with
  // its error.
  for (const auto& d : r.details) {
    TRY(text::check_text_bounds({
        {"El identificador de la línea", d.local_id, text::kIdBound},
        {"El método de impuesto de la línea", d.tax_method, text::kLabelBound},
        {"El método de descuento de la línea", d.discount_method, text::kLabelBound},
        {"El nombre del producto de la línea", bounded_view(d.product_name), text::kProductNameBound},
        {"El código del producto de la línea", bounded_view(d.product_code), text::kCodeBound},
        {"El tipo de producto de la línea", bounded_view(d.type_product), text::kLabelBound},
    }));
  }
  return success();
}

}  // namespace

// The local command and the LAN step both come here with the database already locked. Checks and
// the retry lookup run first, and writing starts only after them, so a refused or repeated request
// takes no number and writes no event.
Result<QuotationItem> create_quotation_core(const RequestCtx& ctx, db::Conn& c, const CreateQuotationRequest& request) {
  TRY(quotation_text_bounds(request));
  // One stamp serves the counter, the header, the lines and the event, so all of them carry the
  // same time.
  const std::string now = time::now_rfc3339();
  // There are three outcomes: a failed read returns its own error, a read without a company is a
  // missing session, and only a present value goes on.
  const auto company = request_empresa_id(ctx, c);
  if (!company.ok()) return company.error();
  if (!*company) return Error{"Sin sesion activa"};
  const std::int64_t empresa_id = **company;
  // A LAN request is made by the user of its own context, while a local one takes the user from
  // the single auth_session row.
  const std::int64_t user_id =
      ctx.is_lan() ? TRY(read_current_user_id(ctx, c)) : TRY(session_value(c, "SELECT user_id FROM auth_session WHERE id = 1"));
  // A number given back by a failure below is never stored, so it is taken
  // again by the next creation.
  if (auto first = TRY(stored_quotation_of_retry(c, request))) return std::move(*first);
  // The counter, header, lines, outbox event and digest are all written inside this savepoint, so
  // that they are kept together or not at all.
  auto tx = TRY(db::savepoint_in(c, "create_quotation"));
  // The number is put into a copy and the request stays as it was received. The digest below is
  // taken from the request, and a retry that again comes without a number would not match one
  // taken after COT-00042 had been filled in.
  QuotationItem header = request.quotation;
  header.ref = TRY(quotation_number(c, header.ref, now));
  TRY(insert_header(c, header, empresa_id, user_id, now));
  for (const auto& line : request.details) TRY(insert_line(c, line, header.local_id, empresa_id, now));

  // A blank device id is replaced by this device's own, and the same value then goes into both the
  // payload and the event.
  std::string device_id = request.device_id;
  if (text::trim_unicode_space(device_id).empty()) {
    auto own = cloud::current_device_id(c);
    if (!own.ok()) return db::db_error("Error creando evento sync", own.error());
    device_id = std::move(own).value();
  }
  // The payload is built after the number is settled, so its quotation carries the final ref. The
  // lines go in as the request gave them.
  json::Json payload = json::Json::object();
  payload["actor_user_id"] = user_id;
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", device_id}};
  payload["details"] = json::encode(request.details);
  payload["quotation"] = json::encode(header);
  const sync_outbox::OutboxEvent event{empresa_id, kQuotationCreated, header.local_id, now, {}, device_id};
  auto stored = sync_outbox::write_outbox_event(c, event, payload);
  if (!stored.ok()) return db::db_error("Error creando evento sync", stored.error());
  // Keeps what stored_quotation_of_retry compares and gives back: the digest of the request as
  // received and the header as answered, number included.
  TRY(db::execute(c, "Error creando cotizacion",
                  "INSERT OR REPLACE INTO quotation_request_digests (quotation_local_id, request_sha256, answer_json) "
                  "VALUES (?1, ?2, ?3)",
                  header.local_id, quotation_request_digest(request), json::encode_text(header)));
  // The header is returned only after the commit succeeds, so a caller does not get a number that
  // was not stored.
  TRY(tx.commit("Error guardando la cotización"));
  return header;
}

// The lock is held until the creation ends. Reading the counter and moving it on are two
// statements, and another creation under the same lock cannot come between them and take the same
// number.
Result<QuotationItem> create_quotation(const RequestCtx& ctx, db::Database& db, CreateQuotationRequest request) {
  auto guard = db.lock();
  return create_quotation_core(ctx, guard.conn(), request);
}

}  // namespace mq::quotations
