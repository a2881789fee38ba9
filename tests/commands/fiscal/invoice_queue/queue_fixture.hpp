// Invoices and credit notes in every condition the invoice queue tells apart.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/fiscal_fixture.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::testing {

// A test queues a document first and then looks at it: queue_sale and queue_credit_note insert a
// plain row through the base fixture and overwrite its fiscal columns from a QueuedDoc, and column
// reads one value back.
class QueueFixture : public FiscalFixture {
 protected:
  // The fiscal columns the queue reads; the defaults make a document the
  // queue retries: sent with a number, in doubt, no next time yet.
  struct QueuedDoc {
    std::string state = "PENDIENTE";
    std::optional<std::int64_t> number = 1;
    std::optional<std::int64_t> uncertain = 1;
    std::optional<std::string> last_attempt = std::nullopt;
    std::optional<std::string> next_attempt = std::nullopt;
    std::int64_t attempts = 0;
    std::string date = "2025-01-01";
    std::string receipt_type = "01";
    std::optional<std::string> device = std::nullopt;
  };

  void SetUp() override {
    FiscalFixture::SetUp();
    // The selection tests give the same id to part of their sales and pass it as the device
    // filter.
    set_meta("device_id", "dev-here");
  }

  // No value becomes NULL, and a quote inside the text is doubled: a'b comes out as 'a''b'.
  static std::string sql_of(const std::optional<std::string>& v) {
    if (!v) return "NULL";
    std::string quoted = "'";
    for (char ch : *v) {
      quoted += ch;
      if (ch == '\'') quoted += '\'';
    }
    return quoted + "'";
  }
  static std::string sql_of(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "NULL"; }

  // The insert has to come first, because the update finds its row by local_id. The fixed
  // infofactura text lets a test see whether that column was rewritten later.
  void queue_sale(const std::string& local_id, const QueuedDoc& d) {
    add_sale(local_id, {});
    exec(fmt::format("UPDATE sales SET sri_state = {}, sri_secuencial = {}, sri_transmit_uncertain = {}, "
                     "sri_last_attempt_at = {}, sri_next_attempt_at = {}, sri_attempts = {}, date = {}, "
                     "receipt_type = {}, origin_device_id = {}, infofactura = 'antes' WHERE local_id = {}",
                     sql_of(d.state), sql_of(d.number), sql_of(d.uncertain), sql_of(d.last_attempt),
                     sql_of(d.next_attempt), d.attempts, sql_of(d.date), sql_of(d.receipt_type), sql_of(d.device),
                     sql_of(local_id)));
  }

  // A credit note takes neither d.receipt_type nor d.device: its kind is fixed at '01', and the
  // pending listing finds its device through the sale it names.
  void queue_credit_note(const std::string& local_id, const std::string& sale_local_id, const QueuedDoc& d) {
    add_return(local_id, {.sale_local_id = sale_local_id});
    exec(fmt::format("UPDATE sale_returns_local SET sri_state = {}, sri_secuencial = {}, sri_transmit_uncertain = {}, "
                     "sri_last_attempt_at = {}, sri_next_attempt_at = {}, sri_attempts = {}, date = {}, "
                     "doc_mod_kind = '01', infofactura = 'antes' WHERE local_id = {}",
                     sql_of(d.state), sql_of(d.number), sql_of(d.uncertain), sql_of(d.last_attempt),
                     sql_of(d.next_attempt), d.attempts, sql_of(d.date), sql_of(local_id)));
  }

  // A negative argument gives a past time: at(-60) is a minute ago.
  static std::string at(std::int64_t seconds_from_now) {
    return time::to_rfc3339(time::now() + std::chrono::seconds(seconds_from_now));
  }

  // Only local_id is quoted; table and col go into the statement as they are, so they must be
  // plain identifiers.
  std::string column(const std::string& table, const std::string& local_id, const std::string& col) {
    return text_of(fmt::format("SELECT {} FROM {} WHERE local_id = {}", col, table, sql_of(local_id)));
  }

  // A sale's attempt key has no table part, so this shape does not fit it.
  static std::string marker(const std::string& kind, const std::string& table, const std::string& local_id) {
    return fmt::format("{}:{}:{}:{}", kind, kCompany, table, local_id);
  }
};

}  // namespace mq::testing
