// The fault sweep's rows of bootstrap: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/company/auth/auth_sweep_fixture.hpp"
#include "commands/company/company/company_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(bootstrap) {
  return {
    // The company's data as the cloud hands it over after a sign-in.
    {"bootstrap_fetch", Json::object(),
     [this] {
       use_fake_cloud();
       Json company_nine = AuthSweep::cloud_sign_in();  // the company of the stored answer
       company_nine["company"]["id"] = 9;
       cloud_answer("POST", "/auth/login", testing::FakeReply::json(200, company_nine));
       ok("auth_login", {{"email", "ana@example.com"}, {"password", "Clave-Ana-2024"}});
       cloud_answer("GET", "/bootstrap", testing::FakeReply::json(200, testing::fixture_bootstrap_answer()));
     }},
    {"load_local_context", Json::object(), [this] { CompanySweep::seed(*this); }},
    {"save_default_client", {{"localId", "cli-1"}}},
    {"save_pos_local_settings",
     {{"settings",
       {{"mostrar_logo", 1}, {"mostrar_nombre_comercial", 0}, {"mostrar_ruc", 1},
        {"mostrar_numero_venta", 1}, {"mostrar_metodos_pago", 0}, {"separate_product_lines", 1},
        {"impresion_directa", 1}, {"cambio_simple", 0}, {"show_note", 1}, {"default_receipt_type", "01"},
        {"control_caja", 1}, {"print_format", "58mm"}, {"show_all_products", 1}, {"decimal_number", 3},
        {"note_customer", "Gracias"}, {"price_configuration", "simple"}, {"inventory_methodology", "fifo"},
        {"nivel_control_caja", "basico"}, {"default_invoice_payment_code", "19"}}}}},
    {"select_offline_warehouse", {{"warehouseId", 11}}, [this] { add_warehouse(11); }},
    {"set_desktop_offline_mode", {{"enabled", true}}},
    {"update_default_sale_tax", {{"taxId", 3}}},
  };
}
