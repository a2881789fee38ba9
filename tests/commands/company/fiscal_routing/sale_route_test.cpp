/*
 * Drives the fiscal routing operations against a test database and compares what they return,
 * values or refusals, with expected text. A sale's route comes from the emission mode: in
 * ruc_selector mode it is built from the app_meta settings of the chosen issuer, in warehouse mode
 * from the row stored for the warehouse. The fixture writes those rows with exec and set_meta,
 * then calls the operation under the database lock and flattens the result into one string. The
 * last two tests cover the emission point of a document and the list of series that warehouse
 * routes use.
 */
#include <gtest/gtest.h>

#include <functional>

#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/fiscal_routing/operations.hpp"
#include "support/fiscal_fixture.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

using fiscal_routing::SaleFiscalRoute;

// Refusals are compared as whole sentences, code prefix included, so a change of wording in the
// operations has to be repeated in these constants.
constexpr const char* kInvalid =
    "INVOICE_WAREHOUSE_CONFIGURATION_INVALID: El establecimiento y punto de emisión deben tener entre 1 y 3 dígitos.";
constexpr const char* kNotAllowed =
    "INVOICE_EMITTER_NOT_ALLOWED: El emisor fiscal no pertenece a esta empresa o está inactivo.";
constexpr const char* kMissing =
    "INVOICE_WAREHOUSE_CONFIGURATION_MISSING: El almacén no tiene una serie fiscal configurada.";
constexpr const char* kMismatch =
    "INVOICE_WAREHOUSE_EMITTER_MISMATCH: El emisor configurado no coincide con la serie del almacén.";

// The route as one line: ruc|mode|establishment id|point id|estab|pto|address.
std::string route_line(const SaleFiscalRoute& r) {
  // An absent id prints as a bare dash, so it cannot be mistaken for an id of 0.
  auto i = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  // The quotes tell an absent text (-) from a present one and make kept spaces visible, as in '
  // Av. Central '.
  auto t = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : std::string("-"); };
  return i(r.rucadicional_id) + "|" + r.invoice_emission_mode + "|" + i(r.establecimiento_id) + "|" +
         i(r.ptoemision_id) + "|" + t(r.establecimiento_code) + "|" + t(r.pto_emision_code) + "|" +
         t(r.dir_establecimiento);
}

class FiscalRouteTest : public FiscalFixture {
 protected:
  void SetUp() override {
    FiscalFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // issuers would be added to a half-built fixture.
    if (HasFatalFailure()) return;
    add_company_issuers();
    // Issuer 8 exists but is switched off, so the tests can tell an inactive issuer from a missing
    // one such as 99.
    add_issuer({.id = 8, .type = "rucadicional", .active = false});
  }

  // Without this row company 1 resolves in ruc_selector mode, which the RUC selector test relies
  // on by never calling it.
  void warehouse_mode() {
    exec("INSERT OR REPLACE INTO fiscal_emission_settings_local (empresa_id, invoice_emission_mode, updated_at) "
         "VALUES (1, 'warehouse', 'x')");
  }
  // The values are pasted into the SQL as they stand: nine of them, from emisor_type to is_active,
  // in column order and with their own quotes. The company is fixed at 1, so rows of another
  // company need their own INSERT.
  void route(std::int64_t warehouse, const std::string& values) {
    exec("INSERT OR REPLACE INTO fiscal_warehouse_routing_local (warehouse_id, empresa_id, emisor_type, emisor_id, "
         "rucadicional_id, establecimiento_id, ptoemision_id, establecimiento_code, pto_emision_code, "
         "dir_establecimiento, is_active, updated_at) VALUES (" +
         std::to_string(warehouse) + ", 1, " + values + ", 'x')");
  }

  // A refusal comes back as its message in place of the route line, so one expected string serves
  // both outcomes. The guard is released on return, before the next case writes its rows.
  std::string resolve(std::int64_t warehouse, std::optional<std::int64_t> ruc) {
    auto g = database().lock();
    auto r = fiscal_routing::resolve_sale_fiscal_route(g.conn(), kCompany, warehouse, ruc);
    return r.ok() ? route_line(*r) : r.error().message;
  }
  std::string emission_point(std::optional<std::int64_t> ruc, std::optional<std::string> estab,
                             std::optional<std::string> pto, std::optional<std::string> dir = std::nullopt) {
    auto g = database().lock();
    auto r = fiscal_routing::resolve_emission_point(g.conn(), ruc, estab, pto, dir);
    return r.ok() ? r->establecimiento + "|" + r->pto_emision + "|'" + r->dir_establecimiento + "'" : r.error().message;
  }
};

// A code is trimmed, must then be one to three ASCII digits, and is padded with zeros to three.
// Length counts, not value: "0001" is refused although it equals 1, and so is a full-width digit.
TEST_F(FiscalRouteTest, NormalisingCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "001"}, {"12", "012"}, {" 7 ", "007"}, {"123", "123"}, {"\t05\n", "005"},
      {"0001", kInvalid}, {"", kInvalid}, {"  ", kInvalid}, {"A1", kInvalid}, {"1-2", kInvalid}, {"１", kInvalid},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(code);
    auto normal = fiscal_routing::normalize_fiscal_code(code);
    EXPECT_EQ(normal.ok() ? *normal : normal.error().message, expected);
  }
  // The mode is trimmed but matched with its exact case; "Warehouse" and an absent value both fall
  // back to ruc_selector.
  EXPECT_EQ(fiscal_routing::parse_emission_mode(std::string(" warehouse ")), "warehouse");
  EXPECT_EQ(fiscal_routing::parse_emission_mode(std::string("Warehouse")), "ruc_selector");
  EXPECT_EQ(fiscal_routing::parse_emission_mode(std::nullopt), "ruc_selector");
}

// Each setting is looked up first under its key with issuer type and id, then under the plain
// company-wide key; a code found in neither becomes 001. A blank address is stamped absent. A code
// that is present but invalid, such as "0001", neither falls back nor refuses the sale: it is
// stamped absent too.
TEST_F(FiscalRouteTest, RucSelectorModeStampsTheChosenIssuersDefaults) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    std::optional<std::int64_t> ruc;
    std::string expected;
  };
  const Case cases[] = {
      {"no settings at all", [] {}, std::nullopt, "-|ruc_selector|-|-|'001'|'001'|-"},
      {"the company-wide settings",
       [&] {
         set_meta("fe_establecimiento", "2");
         set_meta("fe_pto_emision", "3");
         set_meta("fe_dir_establecimiento", " Av. Central ");
       },
       std::nullopt, "-|ruc_selector|-|-|'002'|'003'|' Av. Central '"},
      {"the main issuer's own settings win",
       [&] {
         // The issuer's 4 beats the company's 2 and gives '004'. No emission point is set, so that
         // one is '001'.
         set_meta("fe_establecimiento", "2");
         set_meta("fe_establecimiento:sridata:1", "4");
         set_meta("fe_dir_establecimiento:sridata:1", "   ");
       },
       std::nullopt, "-|ruc_selector|-|-|'004'|'001'|-"},
      {"an additional RUC's settings",
       [&] {
         set_meta("fe_establecimiento:rucadicional:7", "2");
         set_meta("fe_pto_emision:rucadicional:7", "15");
       },
       7, "7|ruc_selector|-|-|'002'|'015'|-"},
      {"each setting falls back on its own",
       [&] {
         // The three settings take different paths here: no establishment anywhere gives '001',
         // the RUC's 8 beats the company's 6, and the RUC's address beats the company's.
         set_meta("fe_pto_emision", "6");
         set_meta("fe_pto_emision:rucadicional:7", "8");
         set_meta("fe_dir_establecimiento", "Matriz");
         set_meta("fe_dir_establecimiento:rucadicional:7", "Sucursal");
       },
       7, "7|ruc_selector|-|-|'001'|'008'|'Sucursal'"},
      {"a setting stored as no text counts as absent",
       [&] {
         set_meta("fe_establecimiento", "2");
         // The value is a blob, not text, so the lookup passes over it and the company-wide 2
         // gives '002'.
         exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('fe_establecimiento:sridata:1', X'34', 'x')");
       },
       std::nullopt, "-|ruc_selector|-|-|'002'|'001'|-"},
      {"an invalid default is stamped absent", [&] { set_meta("fe_establecimiento:sridata:1", "0001"); },
       std::nullopt, "-|ruc_selector|-|-|-|'001'|-"},
      {"without an active main issuer its keys end in 0",
       [&] {
         // With issuer 1 switched off the lookup uses id 0, so the 5 stored under that key is
         // stamped and the 4 under id 1 is ignored.
         exec("UPDATE issuers_local SET is_active = 0 WHERE remote_id = 1");
         set_meta("fe_establecimiento:sridata:1", "4");
         set_meta("fe_establecimiento:sridata:0", "5");
       },
       std::nullopt, "-|ruc_selector|-|-|'005'|'001'|-"},
      {"an inactive RUC", [] {}, 8, kNotAllowed},
      {"a missing RUC", [] {}, 99, kNotAllowed},
      {"a warehouse route plays no part",
       [&] { route(1, "'rucadicional', 7, 7, NULL, NULL, '009', '009', NULL, 1"); }, std::nullopt,
       "-|ruc_selector|-|-|'001'|'001'|-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one database, so settings, routes and the main issuer's active flag are
    // reset before each one. Resetting first means that a case cannot inherit what an earlier one
    // arranged, such as the switched-off issuer.
    exec("DELETE FROM app_meta WHERE key LIKE 'fe_%'; DELETE FROM fiscal_warehouse_routing_local WHERE 1; "
         "UPDATE issuers_local SET is_active = 1 WHERE remote_id = 1");
    c.arrange();
    EXPECT_EQ(resolve(1, c.ruc), c.expected);
  }
}

// The stored route decides the issuer and the RUC named by the sale is ignored: in the first case
// the sale names 7, yet the line starts with a dash. Codes are normalised on the way out ('1' to
// '001', ' 2 ' to '002'), while the address keeps its spaces.
TEST_F(FiscalRouteTest, WarehouseModeStampsTheWarehousesRoute) {
  warehouse_mode();
  struct Case {
    const char* label;
    const char* route;  // emisor_type .. is_active, or nullptr for none
    std::optional<std::int64_t> ruc;
    std::string expected;
  };
  // A route must agree with itself: a sridata route carries no RUC id, and a rucadicional route
  // carries one equal to its emisor_id. So 7 with 8, or 7 with NULL, is a mismatch, while 8 with 8
  // agrees and is refused because that issuer is inactive. Unlike ruc_selector mode, an invalid
  // code refuses the sale.
  const Case cases[] = {
      {"the main issuer, whatever RUC the sale names", "'sridata', 1, NULL, 31, 32, '1', ' 2 ', ' Av. 1 ', 1", 7,
       "-|warehouse|31|32|'001'|'002'|' Av. 1 '"},
      {"an additional RUC", "'rucadicional', 7, 7, NULL, NULL, '002', '003', NULL, 1", std::nullopt,
       "7|warehouse|-|-|'002'|'003'|-"},
      {"no route", nullptr, std::nullopt, kMissing},
      {"an inactive route", "'sridata', 1, NULL, NULL, NULL, '001', '001', NULL, 0", std::nullopt, kMissing},
      {"the main issuer with a RUC id", "'sridata', 1, 7, NULL, NULL, '001', '001', NULL, 1", std::nullopt, kMismatch},
      {"a RUC id that is not the issuer's", "'rucadicional', 7, 8, NULL, NULL, '001', '001', NULL, 1", std::nullopt,
       kMismatch},
      {"a RUC without its id", "'rucadicional', 7, NULL, NULL, NULL, '001', '001', NULL, 1", std::nullopt, kMismatch},
      {"an inactive issuer", "'rucadicional', 8, 8, NULL, NULL, '001', '001', NULL, 1", std::nullopt, kNotAllowed},
      {"an invalid code", "'sridata', 1, NULL, NULL, NULL, '001', '1000', NULL, 1", std::nullopt, kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM fiscal_warehouse_routing_local WHERE 1");
    // A null route leaves the table empty, which is the case of a warehouse with nothing
    // configured.
    if (c.route != nullptr) route(1, c.route);
    EXPECT_EQ(resolve(1, c.ruc), c.expected);
  }
  // Another company's route of the same warehouse is not this company's.
  exec("DELETE FROM fiscal_warehouse_routing_local WHERE 1");
  exec("INSERT INTO fiscal_warehouse_routing_local (warehouse_id, empresa_id, emisor_type, emisor_id, "
       "establecimiento_code, pto_emision_code, updated_at) VALUES (1, 2, 'sridata', 1, '001', '001', 'x')");
  EXPECT_EQ(resolve(1, std::nullopt), kMissing);
}

// A code given by the document wins and is normalised; an absent one is taken from the settings,
// the issuer's before the company's.
TEST_F(FiscalRouteTest, EmissionPointPrefersTheDocumentsCodes) {
  set_meta("fe_establecimiento", "3");
  set_meta("fe_pto_emision:rucadicional:7", "8");
  set_meta("fe_dir_establecimiento:rucadicional:7", "Sucursal");
  EXPECT_EQ(emission_point(std::nullopt, "2", "15", "Matriz"), "002|015|'Matriz'");
  // RUC 7 has its own point 8 and address but no establishment, so that part comes from the
  // company-wide 3.
  EXPECT_EQ(emission_point(7, std::nullopt, std::nullopt), "003|008|'Sucursal'");
  EXPECT_EQ(emission_point(std::nullopt, std::nullopt, std::nullopt), "003|001|''");
  EXPECT_EQ(emission_point(std::nullopt, "", "001"), kInvalid);
  EXPECT_EQ(emission_point(std::nullopt, "2", std::nullopt, ""), "002|001|''");

  // A blank setting of the issuer still counts as its choice: the company-wide 004 set next is not
  // used, and the call is refused for lack of an emission point.
  set_meta("fe_pto_emision:sridata:1", "   ");
  set_meta("fe_pto_emision", "004");
  EXPECT_EQ(emission_point(std::nullopt, "2", std::nullopt), "La venta no tiene punto de emisión fiscal configurado.");
  set_meta("fe_establecimiento:sridata:1", "");
  EXPECT_EQ(emission_point(std::nullopt, std::nullopt, "1"), "La venta no tiene establecimiento fiscal configurado.");
  // Here an invalid stored code is an error, whereas the sale route in ruc_selector mode stamps it
  // absent.
  set_meta("fe_establecimiento:sridata:1", "0001");
  EXPECT_EQ(emission_point(std::nullopt, std::nullopt, "1"), kInvalid);
}

// Series are compared by issuer and normalised codes. Routes 1, 2 and 3 all become RUC 7 with 002
// and 003 and count once; route 4 has the same codes under the main issuer and counts separately.
// Route 5 is inactive, route 6 has a four-digit code and route 7 belongs to company 2, so two
// series remain.
TEST_F(FiscalRouteTest, RoutedSeriesAreDistinctValidAndActive) {
  route(1, "'rucadicional', 7, 7, NULL, NULL, '002', '003', NULL, 1");
  route(2, "'rucadicional', 7, 7, NULL, NULL, '2', ' 03', NULL, 1");
  route(3, "'rucadicional', 7, 7, NULL, NULL, '002', '003', NULL, 1");
  route(4, "'sridata', 1, NULL, NULL, NULL, '002', '003', NULL, 1");
  route(5, "'sridata', 1, NULL, NULL, NULL, '005', '005', NULL, 0");
  route(6, "'sridata', 1, NULL, NULL, NULL, '0005', '005', NULL, 1");
  exec("INSERT INTO fiscal_warehouse_routing_local (warehouse_id, empresa_id, emisor_type, emisor_id, "
       "establecimiento_code, pto_emision_code, updated_at) VALUES (7, 2, 'sridata', 1, '009', '009', 'x')");
  auto g = database().lock();
  auto series = fiscal_routing::list_routed_series(g.conn(), kCompany);
  ASSERT_TRUE(series.ok()) << series.error().message;
  // This has to be an ASSERT: with fewer than two series the indexing below would read past the
  // end.
  ASSERT_EQ(series->size(), 2u);
  EXPECT_EQ((*series)[0].rucadicional_id, 7);
  EXPECT_EQ((*series)[0].establecimiento_code + (*series)[0].pto_emision_code, "002003");
  EXPECT_FALSE((*series)[1].rucadicional_id);
  EXPECT_EQ((*series)[1].establecimiento_code + (*series)[1].pto_emision_code, "002003");
}

}  // namespace
}  // namespace mq::testing
