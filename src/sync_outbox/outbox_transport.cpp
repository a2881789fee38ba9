/*
 * Reserves a batch of outbox rows and builds the JSON events that will be sent for them.
 * reserve_batch_transport hands reschedule_outbox_event a callback that collects each row as the
 * reservation writes it. wire_events_of then pairs those rows with the selected ones by event_id,
 * compares them, and builds and audits one event per row. A failed reservation ends the call,
 * while a later failure is stored in wire_events beside the rows, which are already reserved.
 */
#include "sync_outbox/outbox_transport.hpp"

#include <uuid/uuid.h>

#include <algorithm>
#include <optional>

#include "core/crypto/sha256.hpp"
#include "core/db/conn.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/expense_recovery_audit.hpp"
#include "sync_outbox/outbox_selection.hpp"

namespace mq::sync_outbox {
namespace {

bool is_hex_digit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// 32 hex digits, or 8-4-4-4-12 with hyphens.
bool is_uuid_body(std::string_view text) {
  if (text.size() == 32) return std::all_of(text.begin(), text.end(), is_hex_digit);
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

// Braces are accepted only around the hyphenated form, 36 characters plus 2; braces around 32
// plain digits make 34 and fail. After the URN prefix either body form passes.
bool is_uuid_text(std::string_view text) {
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    return text.size() == 38 && is_uuid_body(text.substr(1, 36));
  }
  constexpr std::string_view kUrn = "urn:uuid:";
  // The length test comes first because this form of std::equal reads as many characters of the
  // text as the prefix has. Only the text's letters are lowered, so "URN:UUID:" matches too.
  if (text.size() > kUrn.size() && std::equal(kUrn.begin(), kUrn.end(), text.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
      })) {
    return is_uuid_body(text.substr(kUrn.size()));
  }
  return is_uuid_body(text);
}

// Strips the space character only; tabs and line breaks stay. A text of spaces alone comes back
// empty, which wire_events_of takes as a blank device.
std::string_view trim_spaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The re-read state of one reserved row.
struct TransportRow {
  std::string event_id;
  std::string occurred_at;
  std::string payload_hash;
  std::string device_id;
  std::string local_entity_id;
  std::string type;
  std::optional<std::string> next_retry_at;
  std::string status;
};
constexpr auto json_record(const TransportRow*) { return json::record_of<TransportRow>("TransportRow"); }

// One row as the reservation left it; the refusal names the column's place
// in the reservation's RETURNING list.
Result<TransportRow> read_reserved_row(const db::Stmt& st) {
  // Column 6, next_retry_at, is left out of this list because it alone may be NULL; it has its own
  // test below.
  for (int col : {0, 1, 2, 3, 4, 5, 7}) {
    if (st.column_type(col) != db::ColType::Text) {
      return Error{"Transporte de outbox ilegible: columna " + std::to_string(col) + " no es texto"};
    }
  }
  if (!st.is_null(6) && st.column_type(6) != db::ColType::Text) {
    return Error{"Transporte de outbox ilegible: columna 6 no es texto"};
  }
  const auto columns = db::RecordColumns<TransportRow>::of(st);
  if (!columns.ok()) return db::db_error("No se pudo preparar el transporte de outbox", columns.error());
  auto row = columns->read(st);
  if (!row.ok()) return db::db_error("Transporte de outbox ilegible", row.error());
  return std::move(row).value();
}

// The wire events of the reserved rows, in batch order, from the state the
// reservation returned of each.
Result<std::vector<json::Json>> wire_events_of(db::Conn& c, const std::vector<OutboxRow>& reserved,
                                               const std::vector<TransportRow>& rows, std::string_view reserved_until,
                                               std::string_view desktop_device_id) {
  if (reserved.empty()) return std::vector<json::Json>{};
  // The device texts are compared as they stand, untrimmed, so "a" and "a " count as two origins.
  // The empty case has returned above, which front() relies on.
  for (const auto& row : reserved) {
    if (row.empresa_id != reserved.front().empresa_id || row.device_id != reserved.front().device_id) {
      return Error{"Lote de transporte con orígenes mezclados; se conserva sin enviar."};
    }
  }
  // Asked once for the whole batch and passed to the audit of each event.
  const bool audit_table = TRY(has_expense_recovery_audit(c));
  std::vector<json::Json> wire_events;
  for (const auto& expected : reserved) {
    // Matching by event_id makes the order in which the rows were collected irrelevant; the output
    // follows `reserved`.
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const TransportRow& r) { return r.event_id == expected.event_id; });
    if (found == rows.end()) return Error{"Evento ausente del origen reservado; se conserva sin enviar."};
    // The selection already puts the desktop's id in place of a blank device. The stored text may
    // still be blank, so it gets the same replacement before the two are compared.
    std::string_view stored_device = trim_spaces(found->device_id);
    if (stored_device.empty()) stored_device = desktop_device_id;
    // A NULL next_retry_at compares unequal to `reserved_until`, so a row that holds no
    // reservation is refused here as well.
    if (found->payload_hash != expected.payload_hash || stored_device != trim_spaces(expected.device_id) ||
        found->local_entity_id != expected.local_entity_id || found->type != expected.type ||
        found->next_retry_at != reserved_until || (found->status != "pending" && found->status != "failed")) {
      return Error{"La identidad o reserva del evento cambió antes del transporte."};
    }
    // Only occurred_at comes from the row as reserved; the other values come from the selected
    // row, which the comparison above has just matched. The first failure returns at once and
    // drops the events built so far.
    auto wire = TRY(build_outbox_wire_event(expected, found->occurred_at));
    wire_events.push_back(
        TRY(check_expense_recovery_audit(c, std::move(wire), expected.empresa_id, desktop_device_id, audit_table)));
  }
  return wire_events;
}

}  // namespace

bool is_revision_type(std::string_view type) {
  return type == "client.updated" || type == "payment.updated" || type == "sale.sri_updated" ||
         type == "sale_return.sri_updated";
}

// A text already in a UUID form keeps its case, braces and prefix. Changing the namespace or the
// hashed bytes would give existing local ids a different UUID in the cloud.
std::string canonical_uuid_text(std::string_view text) {
  if (is_uuid_text(text)) return std::string(text);
  uuid_t oid_namespace;
  uuid_parse("6ba7b812-9dad-11d1-80b4-00c04fd430c8", oid_namespace);
  uuid_t id;
  uuid_generate_sha1(id, oid_namespace, text.data(), text.size());
  // 36 characters and the closing null.
  char out[37];
  uuid_unparse_lower(id, out);
  return std::string(out);
}

Result<json::Json> build_outbox_wire_event(const OutboxRow& row, std::string_view occurred_at) {
  auto payload = json::parse(row.payload_json);
  if (!payload.ok()) return Error{"Evento local con JSON inválido; se conserva sin enviar."};
  std::string hash = "sha256:" + row.payload_hash;
  // A cash event's payload is frozen at its first push and may differ from
  // what its producer hashed: the hash follows what is sent.
  if (payload->is_object() && payload->contains("cash_reservation")) {
    // The hash must be taken here, while `payload` still holds its value; it is moved into the
    // event further down.
    hash = "sha256:" + crypto::sha256_hex(json::write_value(*payload));
  }
  json::Json wire = json::Json::object();
  wire["event_id"] = row.event_id;
  wire["local_entity_id"] = canonical_uuid_text(row.local_entity_id);
  wire["type"] = row.type;
  wire["occurred_at"] = std::string(occurred_at);
  wire["payload_hash"] = hash;
  wire["payload"] = std::move(payload).value();
  if (is_revision_type(row.type)) wire["operation_version"] = 2;
  return wire;
}

Result<ReservedBatch> reserve_batch_transport(db::Conn& c, const std::vector<OutboxRow>& batch,
                                              std::string_view reserved_until, std::string_view now,
                                              std::string_view desktop_device_id) {
  std::vector<TransportRow> rows;
  std::optional<Error> unreadable;
  const ReservedRowReader read = [&](const db::Stmt& st) {
    // The callback returns nothing and cannot stop the reservation, so the first unreadable row is
    // remembered and the later ones are skipped.
    if (unreadable) return;
    auto row = read_reserved_row(st);
    if (row.ok()) {
      rows.push_back(std::move(row).value());
    } else {
      unreadable = std::move(row).error();
    }
  };
  ReservedBatch out;
  // The callback fills `rows` and `unreadable` during this call, so both may be looked at only
  // after it.
  out.reserved = TRY(reschedule_outbox_event(c, batch, reserved_until, now, read));
  // When nothing was reserved, a reading error has no row to hold back, and the other branch
  // answers an empty list.
  if (unreadable && !out.reserved.empty()) {
    out.wire_events = *unreadable;
  } else {
    out.wire_events = wire_events_of(c, out.reserved, rows, reserved_until, desktop_device_id);
  }
  return out;
}

}  // namespace mq::sync_outbox
