// The fault sweep's set-ups of the credit_note rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"
#include "commands/fiscal/invoice/invoice_sweep_fixture.hpp"

namespace mq::testing {

struct CreditNoteUnit;
template <>
struct SweepSetups<CreditNoteUnit> {
  // Sale "f-1" authorised as invoice 001-001-000000012 and its return
  // "r-1" of its one line, waiting for its credit note.
  static void invoiced_return(FaultSweep& s) {
    InvoiceSweep::sale(s);
    s.exec("UPDATE sales SET sri_state = 'AUTORIZADO', sri_secuencial = 12, doc_name = '001-001-000000012', "
           "clave_acceso = '" + std::string(49, '1') + "' WHERE local_id = 'f-1'");
    s.exec("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, "
           "date, doc_mod_kind, sri_state, receipt_type, grand_total, sub_total, tax_net, created_at, updated_at) "
           "VALUES ('r-1', 1, 7, 2, 'f-1', 40, '2025-03-01T14:00:00Z', '01', 'PENDIENTE', '01', 11.5, 10, 1.5, 'x', "
           "'x')");
    s.exec("INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, quantity, total, "
           "tax_net, sale_detail_local_id, unit_price, created_at, updated_at) VALUES ('r-1-1', 'r-1', 1, 1, 11.5, "
           "15, 'f-1-1', 0, 'x', 'x')");
  }
};
using CreditNoteSweep = SweepSetups<CreditNoteUnit>;

}  // namespace mq::testing
