// The fault sweep's set-ups of the invoice rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_sri.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct InvoiceUnit;
template <>
struct SweepSetups<InvoiceUnit> {
  // The SRI behind the fake cloud.
  struct Sri {
    std::unique_ptr<testing::FakeSri> sri;
  };
  static testing::FakeSri& sri(FaultSweep& s) { return *s.kept<Sri>().sri; }

  // E-invoicing through the fake cloud: issuer 1 of RUC 0990000000001 in
  // production, client "c-1", and sale "f-1" of 11.5 (10 at 15 %) not sent
  // yet, dated today.
  static void sale(FaultSweep& s) {
    s.point_at_fake_cloud();
    s.exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, is_default, "
           "is_active, updated_at) VALUES (1, 'sridata', '0990000000001', 'Comercial Uno', 2, 1, 1, 'x')");
    s.exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('fe_enabled', '1', 'x')");
    s.exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, dni_kind, adresse, email, "
           "created_at, updated_at) VALUES ('c-1', 40, 1, 'José Pérez', '0912345678', '05', 'Av. 1', 'jose@x.ec', "
           "'x', 'x')");
    s.exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, date, "
           "grand_total, receipt_type, sri_state, origin_device_id, created_at, updated_at) VALUES ('f-1', 1, 7, 2, "
           "40, 'c-1', '2025-03-01T13:00:00Z', 11.5, '01', 'CREADA', '0f0e0d0c-0b0a-4000-8000-000000000001', 'x', "
           "'x')");
    s.exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
           "tax_net, tax_percent, total_price, created_at, updated_at) VALUES ('f-1-1', 'f-1', 1, 1, 1, 10, 10, 1.5, "
           "15, 11.5, 'x', 'x')");
  }

  // Sale "f-1" received by the SRI as invoice 001-001-000000012, which
  // the status check finds authorised.
  static void received(FaultSweep& s) {
    sale(s);
    s.exec("UPDATE sales SET sri_state = 'RECIBIDA', sri_secuencial = 12, doc_name = '001-001-000000012', "
           "clave_acceso = '" + std::string(49, '2') + "' WHERE local_id = 'f-1'");
    s.m_scripted_cloud.route("POST", "/invoice/status", [](const testing::RecordedRequest&) {
      return testing::FakeReply::json(
          200, {{"success", true},
                {"data", {{"estado_recepcion", "RECIBIDA"}, {"estado_autorizacion", "AUTORIZADO"},
                          {"numero_autorizacion", "AUT-1"}, {"fecha_autorizacion", "2025-03-01T14:59:00+00:00"}}}});
    });
  }

  // The SRI behind the fake cloud, holding nothing yet.
  static void fresh_sri(FaultSweep& s) { s.kept<Sri>().sri = std::make_unique<testing::FakeSri>(s.m_scripted_cloud); }

  static std::vector<std::string> sri_sent(FaultSweep& s) {
    std::vector<std::string> numbers;
    for (const char* path : {"/invoice/sign", "/invoice/sign-credit-note"}) {
      for (const auto& request : s.m_scripted_cloud.requests("POST", path)) {
        Json body = request.json();
        numbers.push_back(path + (":" + body.value("establecimiento", std::string()) + "-" +
                                  body.value("pto_emision", std::string()) + "-" + body["secuencial"].dump()));
      }
    }
    return numbers;
  }

  // Sale "f-1" authorised, its RIDE kept, and the cloud taking the mail.
  static void authorised(FaultSweep& s) {
    sale(s);
    s.exec("UPDATE sales SET sri_state = 'AUTORIZADO', sri_secuencial = 12, numero_autorizacion = 'AUT-1', "
           "clave_acceso = '" + std::string(49, '1') + "', doc_name = '001-001-000000012' WHERE local_id = 'f-1'");
    s.exec("INSERT INTO sale_documents (local_id, ride_pdf, xml_autorizado) VALUES ('f-1', 'JVBERi0xLjQ=', "
           "'<factura/>')");
    s.m_scripted_cloud.script("POST", "/invoice/send-email",
                        testing::FakeReply::json(200, {{"message", "Correo en camino"}}));
  }
};
using InvoiceSweep = SweepSetups<InvoiceUnit>;

}  // namespace mq::testing
