// The fault sweep's set-ups of the sale_documents rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <memory>

#include "commands/printing/a4/a4_test_support.hpp"
#include "commands/printing/printer/receipt_test_support.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct SaleDocumentsUnit;
template <>
struct SweepSetups<SaleDocumentsUnit> {
  // The A4 engine writes its PDF at once, in a private folder.
  static void engine(FaultSweep& s) {
    auto* engine = s.app().states.find<a4::A4Engine>();
    engine->use_windows(std::make_shared<testing::ScriptedPdfWindows>(testing::EngineScript::WritesPdf));
    engine->for_test_use_browsers({});
  }

  // The company's own issuer with its portal password.
  static void issuer(FaultSweep& s) {
    auto password = platform::protect_secret("clave SRI");
    ASSERT_TRUE(password.ok());
    s.exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, sri_password, updated_at) VALUES "
           "(1, 'sridata', '1790012345001', 'Andes', '" + *password + "', 'x')");
  }

  // Receipts go to printer "Caja", kept instead of printed.
  static void printer(FaultSweep& s) {
    s.app().states.find<printer::PrinterPort>()->for_test_use(
          std::make_unique<printer_tests::RecordingPrinters>(std::make_shared<printer_tests::RecordedJobs>()));
    s.exec("INSERT OR REPLACE INTO printer_settings (id, printer_name, paper_width_mm, content_width_mm, updated_at) "
           "VALUES (1, 'Caja', 80, 72, 't')");
  }

  // Invoice "inv-1" of the company, authorised, to buyer client "cli-1".
  static void invoice(FaultSweep& s) {
    s.add_client("cli-1", 501, "Ferretería Andes", "1790012345001");
    s.store_sale({.local_id = "inv-1", .sri_state = "AUTORIZADO", .receipt_type = "01", .client_local_id = "cli-1",
                .remote_id = 8801, .doc_name = "001-002-000000123",
                .clave_acceso = "0103202501179001234500120010020000001231234567811"});
    s.exec("UPDATE sales SET client_id = 501, numero_autorizacion = clave_acceso, "
           "fecha_autorizacion = '2025-03-01T09:15:00-05:00' WHERE local_id = 'inv-1'");
  }
};
using SaleDocumentsSweep = SweepSetups<SaleDocumentsUnit>;

}  // namespace mq::testing
