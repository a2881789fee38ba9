// A company set up for electronic invoices against the fake cloud and its
// SRI: token, base address (with a trailing "/"), e-invoicing on, a client.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice/invoice.hpp"
#include "commands/fiscal/invoice/invoice_fixture.hpp"
#include "commands/fiscal/invoice/operations.hpp"
#include "core/db/database.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/fake_sri.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::testing {

// A test creates a sale with invoice_sale(), emits it with sign() or sign_automatic(), then reads
// the outcome through sale() and signs().
class SignInvoiceFixture : public InvoiceFixture {
 protected:
  void SetUp() override {
    InvoiceFixture::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be checked
    // before building on it.
    if (HasFatalFailure()) return;
    set_meta("cloud_access_token", "header.payload.sig");
    // The slash checks the joining of addresses: the request must still arrive at a path without a
    // doubled one.
    set_meta("cloud_base_url", cloud.base_url() + "/");
    set_meta("fe_enabled", "1");
    exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, dni_kind, adresse, created_at, "
         "updated_at) VALUES ('c-1', 40, 1, 'José Pérez', '0912345678', '05', 'Av. 1', 'x', 'x')");
  }

  // 03:00 UTC is 22:00 of the previous day there, so a date taken from UTC by mistake would show
  // in the access key.
  static constexpr const char* kSaleDate = "2026-03-10T03:00:00Z";  // the 9th in Guayaquil

  // A sale at 15 %, 0 % and 13 % totalling 16.63, of `client` (an SQL value).
  void invoice_sale(const std::string& id, double grand_total = 16.63, const std::string& client = "'c-1'") {
    add_sale(id, {.estab = std::nullopt, .pto = std::nullopt});
    // The client is pasted in unquoted: a text id needs its own quotes, and NULL makes a final
    // consumer's sale.
    exec(fmt::format("UPDATE sales SET date = '{}', grand_total = {}, client_local_id = {}, sri_state = 'CREADA' "
                     "WHERE local_id = '{}'",
                     kSaleDate, grand_total, client, id));
    int n = 0;
    // Each string fills total, tax_net and tax_percent: 11.5 + 4 + 1.13 = 16.63. The lines stay
    // the same when another grand_total is passed.
    for (const char* line : {"10.0, 1.5, 15", "4.0, 0, 0", "1.0, 0.13, 13"}) {
      exec(fmt::format("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, "
                       "unit_price, total, tax_net, tax_percent, total_price, created_at, updated_at) "
                       "VALUES ('{0}-{1}', '{0}', 1, 1, 1, 0, {2}, 0, 'x', 'x')",
                       id, ++n, line));
    }
  }

  Result<json::Json> sign(const std::string& id, std::optional<std::string> override_date = std::nullopt) {
    return invoice::sign_invoice(RequestCtx::local(), database(), id, std::move(override_date));
  }
  // Enters as the queue does, so a sale the queue does not list answers auto_skipped and nothing
  // is sent.
  Result<json::Json> sign_automatic(const std::string& id) {
    return invoice::sign_invoice_entry(RequestCtx::local(), database(), id, std::nullopt,
                                       fiscal_run::EmissionMode::Automatic);
  }

  // The column may be any SQL expression, such as several columns joined with ||; a null reads
  // back as "NULL".
  std::string sale(const std::string& id, const std::string& column) {
    return text_of(fmt::format("SELECT {} FROM sales WHERE local_id = '{}'", column, id));
  }
  // Counts since the fixture was built, so tests with several sends compare before and after.
  std::size_t signs() { return cloud.requests("POST", "/invoice/sign").size(); }

  // Must equal the key the emission locks under, or a test waiting on that lock would never see
  // it.
  sync_run::FiscalDocumentKey key_of(const std::string& id) {
    auto g = database().lock();
    return {kCompany, g.conn().file_name(), "sales", id};
  }
  std::string log_text() {
    std::ifstream in(app().log_dir / "merquelia.log");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Declared before the SRI, which is built on it and must be destroyed first.
  FakeCloud cloud;
  FakeSri sri{cloud};
};

}  // namespace mq::testing
