/*
 * Pins what an attempt to send an invoice leaves in the database and how a later reader interprets
 * it. mark() records the attempt as a marker in app_meta plus the sale's receipt type, state, date
 * and times, both or neither. identity() reads a sale back and tells whether it carries a fiscal
 * trace and whether the SRI may already hold it. The two meet in the key
 * fiscal_invoice_attempt:1:s1, written by the first and honoured by the second, so its format has
 * to change on both sides at once.
 */
#include <gtest/gtest.h>

#include "commands/fiscal/invoice/emission.hpp"
#include "commands/fiscal/invoice/invoice_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

using invoice::ReservationOnAttempt;

class InvoiceAttemptRecordTest : public InvoiceFixture {
 protected:
  // Takes the lock itself, so a test that already holds one calls mark_invoice_attempt directly.
  // The emission date is fixed at 2026-03-10.
  Result<void> mark(const std::string& local_id, ReservationOnAttempt reservation, const std::string& at) {
    auto g = database().lock();
    return invoice::mark_invoice_attempt(RequestCtx::local(), g, local_id, reservation, "2026-03-10", at);
  }
  Result<invoice::SaleFiscalIdentity> identity(const std::string& local_id) {
    auto g = database().lock();
    return invoice::read_sale_fiscal_identity(RequestCtx::local(), g.conn(), local_id);
  }
  // In SQL a || chain becomes NULL as soon as one operand is NULL. Only the reservation is
  // coalesced, so a missing date or time spoils the whole text instead of hiding in it.
  std::string sale_row(const std::string& local_id) {
    return text_of("SELECT receipt_type || '|' || sri_state || '|' || date || '|' || sri_last_attempt_at || '|' || "
                   "updated_at || '|' || COALESCE(sri_secuencial_reserved, 'NULL') FROM sales WHERE local_id = '" +
                   local_id + "'");
  }
};

TEST_F(InvoiceAttemptRecordTest, AttemptWritesMarkerAndSaleTogether) {
  struct Case {
    const char* label;
    const char* state_before;
    ReservationOnAttempt reservation;
    const char* row_after;
  };
  // Release takes the reservation from 1 to 0 and Keep leaves it at 1. CREADA moves to PENDIENTE,
  // DEVUELTA stays, and the date and both times are written in either state.
  const Case cases[] = {
      {"created becomes pending, reservation released", "CREADA", ReservationOnAttempt::Release,
       "01|PENDIENTE|2026-03-10|2026-03-10T15:00:00Z|2026-03-10T15:00:00Z|0"},
      {"returned stays returned", "DEVUELTA", ReservationOnAttempt::Release,
       "01|DEVUELTA|2026-03-10|2026-03-10T15:00:00Z|2026-03-10T15:00:00Z|0"},
      {"cloud numbering keeps the reservation", "CREADA", ReservationOnAttempt::Keep,
       "01|PENDIENTE|2026-03-10|2026-03-10T15:00:00Z|2026-03-10T15:00:00Z|1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "s" + std::to_string(++n);
    add_sale(id, {.number = 5});
    // Receipt type 00 differs from the expected 01, so a pass needs the attempt to write it.
    exec("UPDATE sales SET receipt_type = '00', sri_secuencial_reserved = 1, sri_state = '" +
         std::string(c.state_before) + "' WHERE local_id = '" + id + "'");
    ASSERT_TRUE(mark(id, c.reservation, "2026-03-10T15:00:00Z").ok());
    EXPECT_EQ(sale_row(id), c.row_after);
    EXPECT_EQ(attempt_marker(id), "2026-03-10T15:00:00Z");
  }

  // A second attempt replaces the one marker's value and time.
  ASSERT_TRUE(mark("s1", ReservationOnAttempt::Release, "2026-03-10T16:00:00Z").ok());
  // The wildcard in the company part would also count a marker filed under another company; the
  // exact key for company 1 is read next.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM app_meta WHERE key LIKE 'fiscal_invoice_attempt:%:s1'"), 1);
  EXPECT_EQ(text_of("SELECT value || '|' || updated_at FROM app_meta WHERE key = 'fiscal_invoice_attempt:1:s1'"),
            "2026-03-10T16:00:00Z|2026-03-10T16:00:00Z");
}

// Two updates of the sale can fail, each with its own message. In the second case the attempt row
// is already written when the release fails, so the unchanged dump shows that earlier write undone
// too.
TEST_F(InvoiceAttemptRecordTest, AFailedRowUpdateLeavesNoMarker) {
  struct Case {
    const char* label;
    const char* when;
    const char* error;
  };
  const Case cases[] = {
      {"attempt row", "NEW.receipt_type = '01'", "No se pudo registrar el intento de envío: x"},
      {"reservation release", "NEW.sri_secuencial_reserved = 0", "No se pudo registrar el envío de la factura: x"},
  };
  add_sale("s1", {.number = 5});
  // Starting at reservation 1 keeps the second trigger quiet during the attempt row update. From
  // 0, that update would already meet its condition and fail with the first message.
  exec("UPDATE sales SET sri_secuencial_reserved = 1, sri_state = 'CREADA'");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fail_updates("sales", c.when);
    const auto before = table_dump(database(), {"sales", "app_meta"});
    auto marked = mark("s1", ReservationOnAttempt::Release, "2026-03-10T15:00:00Z");
    ASSERT_FALSE(marked.ok());
    EXPECT_EQ(marked.error().message, c.error);
    EXPECT_EQ(table_dump(database(), {"sales", "app_meta"}), before);
    EXPECT_EQ(attempt_marker("s1"), "<absent>");
    exec("DROP TRIGGER fail_update_sales");
  }
  // Inside a caller's transaction the record is its own savepoint.
  {
    // The guard that holds the transaction goes straight in, where mark() would ask for the lock
    // again. The marker is read after the commit, so it has outlived both the inner savepoint and
    // the outer transaction.
    auto g = database().lock();
    auto tx = g.begin_immediate();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(
        invoice::mark_invoice_attempt(RequestCtx::local(), g, "s1", ReservationOnAttempt::Keep, "d", "t").ok());
    ASSERT_TRUE(tx->commit("Error guardando la prueba").ok());
  }
  EXPECT_EQ(attempt_marker("s1"), "t");
}

// Two separate questions. A trace comes from the marker, a non-blank key, messages or a state such
// as DEVUELTA. For the SRI, the marker decides first, then the stored uncertain flag; with
// neither, a keyless number no longer reserved counts when the state is PENDIENTE but not when it
// is CREADA.
TEST_F(InvoiceAttemptRecordTest, FiscalIdentityOfTheSale) {
  struct Case {
    const char* label;
    const char* columns;  // SET clause on the sale numbered 5
    bool marker;
    bool trace;
    bool may_be_at_sri;
  };
  const Case cases[] = {
      {"numbered, no key, pending", "sri_secuencial_reserved = 0, sri_state = 'PENDIENTE'", false, false, true},
      {"same, created", "sri_secuencial_reserved = 0, sri_state = 'CREADA'", false, false, false},
      {"only reserved", "sri_secuencial_reserved = 1", false, false, false},
      {"uncertain flag clear wins", "sri_transmit_uncertain = 0, sri_secuencial_reserved = 0", false, false, false},
      {"uncertain flag set", "sri_transmit_uncertain = 1, sri_secuencial_reserved = 1", false, false, true},
      {"marker wins over authorised", "sri_transmit_uncertain = 0, sri_state = 'AUTORIZADO'", true, true, true},
      {"returned without key", "sri_secuencial_reserved = 0, sri_state = 'DEVUELTA'", false, true, true},
      {"padded lower-case in process", "sri_secuencial_reserved = 1, sri_state = ' en proceso '", false, true, false},
      {"blank key is no trace", "sri_secuencial_reserved = 1, clave_acceso = ' '", false, false, false},
      {"messages are a trace", "sri_secuencial_reserved = 1, infofactura = 'ERROR'", false, true, false},
      {"a key is a trace", "sri_secuencial_reserved = 0, clave_acceso = 'k'", false, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "s" + std::to_string(++n);
    add_sale(id, {.number = 5});
    exec("UPDATE sales SET receipt_type = '00', date = '2026-03-01', " + std::string(c.columns) +
         " WHERE local_id = '" + id + "'");
    if (c.marker) set_meta("fiscal_invoice_attempt:1:" + id, "t");
    auto read = identity(id);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->has_fiscal_trace, c.trace);
    EXPECT_EQ(read->may_be_at_sri, c.may_be_at_sri);
    EXPECT_EQ(read->date, "2026-03-01");
    EXPECT_EQ(read->receipt_type.value_or("<none>"), "00");
    EXPECT_FALSE(read->cloud_sync_mode);
  }
  set_meta("sync_mode", "cloud");
  EXPECT_TRUE(identity("s1")->cloud_sync_mode);
  // The mode is compared as stored, so a leading space makes it another value. The sale's state is
  // read more loosely: ' en proceso ' above still counts.
  set_meta("sync_mode", " cloud");
  EXPECT_FALSE(identity("s1")->cloud_sync_mode);

  exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = 's1'");
  add_sale("other", {.empresa_id = 8});
  // A deleted sale, one of company 8 and one that does not exist are refused alike. rfind at
  // position 0 tests the prefix alone, leaving the rest of the message free.
  for (const char* gone : {"s1", "other", "missing"}) {
    auto read = identity(gone);
    ASSERT_FALSE(read.ok()) << gone;
    EXPECT_EQ(read.error().message.rfind("No se pudo conservar el estado previo de la venta: ", 0), 0u) << gone;
  }
}

}  // namespace
}  // namespace mq::testing
