// The single choices of this desktop, the SRI payment forms, the free disk
// space and the offline switch told to the cloud.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cloud/base_url.hpp"
#include "commands/company/bootstrap/bootstrap.hpp"
#include "core/db/database.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/failing_statement.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

class PosChoicesTest : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    if (HasFatalFailure()) return;
    sign_in();
    grant({"setting_system"});
  }
  void set_meta(const std::string& key, const std::string& value) {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('" + key + "', '" + value + "', 'x')");
  }
};

TEST_F(PosChoicesTest, TheOfflineWarehouseMustBeATransactionalOneOfTheCompany) {
  add_warehouse(10, kCompany, true);
  add_warehouse(11);
  add_warehouse(12, kCompany, false, false);
  add_warehouse(20, 2);
  const std::string flags = "SELECT group_concat(remote_id || ':' || is_default) FROM warehouses";
  const std::string before = text_of(flags);
  for (std::int64_t id : {12, 20, 99}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(refused("select_offline_warehouse", {{"warehouseId", id}}),
              "El almacén no está disponible para esta empresa.");
    EXPECT_EQ(text_of(flags), before);
  }
  ASSERT_TRUE(call("select_offline_warehouse", {{"warehouseId", 11}}).ok);
  EXPECT_EQ(text_of(flags), "10:0,11:1,12:0,20:0");
  sign_out();
  EXPECT_EQ(refused("select_offline_warehouse", {{"warehouseId", 11}}), "No hay empresa local registrada.");
}

TEST_F(PosChoicesTest, AFailedStoreOfTheOfflineWarehouseRefusesNamingIt) {
  add_warehouse(10, kCompany, true);
  add_warehouse(11);
  const std::string flags = "SELECT group_concat(remote_id || ':' || is_default) FROM warehouses";
  std::string sentence;
  {
    FailingStatement failing(database(), "UPDATE warehouses SET is_default");
    sentence = refused("select_offline_warehouse", {{"warehouseId", 11}});
  }
  EXPECT_EQ(sentence, std::string("Error guardando la bodega predeterminada: ") + db::kWriteFaultMessage);
  EXPECT_EQ(text_of(flags), "10:1,11:0");
}

TEST_F(PosChoicesTest, AnUnreadableSessionChoosesNoWarehouse) {
  add_warehouse(10, kCompany, true);
  add_warehouse(11);
  expect_refused_while_unreadable({"session", "auth_session", "empresa_id", "Error leyendo la sesión: la base de datos no autorizó la operación."}, "select_offline_warehouse",
                                  {{"warehouseId", 11}}, {"warehouses"});
}

TEST_F(PosChoicesTest, TheDefaultClientIsKeptByLocalIdAndClearsTheCloudId) {
  struct Case {
    const char* label;
    Json args;
    const char* stored;
  };
  const Case cases[] = {
      {"a local id, spaces kept", {{"localId", " cli-1 "}}, " cli-1 "},
      {"blank", {{"localId", "   "}}, "NULL"},
      {"null", {{"localId", nullptr}}, "NULL"},
      {"absent", Json::object(), "NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("UPDATE settings_snapshot SET default_client_id = 501, default_client_local_id = 'old'");
    ASSERT_TRUE(call("save_default_client", c.args).ok);
    EXPECT_EQ(text_of("SELECT default_client_local_id FROM settings_snapshot WHERE id = 1"), c.stored);
    EXPECT_EQ(text_of("SELECT default_client_id FROM settings_snapshot WHERE id = 1"), "NULL");
  }
  exec("CREATE TRIGGER fail_client BEFORE UPDATE ON settings_snapshot BEGIN SELECT RAISE(ABORT, 'x'); END");
  EXPECT_EQ(refused("save_default_client", {{"localId", "cli-2"}}), "Error guardando cliente predeterminado: x");
}

TEST_F(PosChoicesTest, TheDefaultSaleTaxNeedsTheSettingsPermission) {
  EXPECT_EQ(ok("get_default_sale_tax"), nullptr);
  ASSERT_TRUE(call("update_default_sale_tax", {{"taxId", 3}}).ok);
  EXPECT_EQ(ok("get_default_sale_tax"), 3);
  for (const Json& bad : {Json(1.5), Json("3")}) {
    const auto answer = call("update_default_sale_tax", {{"taxId", bad}});
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find("Dato inválido en «taxId»"), std::string::npos) << answer.json;
  }
  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refused("update_default_sale_tax", Json::object()),
            "No tienes permiso para modificar la configuración de la empresa.");
  EXPECT_EQ(ok("get_default_sale_tax"), 3);
  grant({"setting_system"});
  ASSERT_TRUE(call("update_default_sale_tax", Json::object()).ok);
  EXPECT_EQ(ok("get_default_sale_tax"), nullptr);
  exec("UPDATE settings_snapshot SET default_sale_tax_id = 'x'");
  EXPECT_EQ(ok("get_default_sale_tax"), nullptr);
  exec("CREATE TRIGGER fail_tax BEFORE UPDATE ON settings_snapshot BEGIN SELECT RAISE(ABORT, 'x'); END");
  EXPECT_EQ(refused("update_default_sale_tax", {{"taxId", 2}}), "Error guardando default_sale_tax_id: x");
}

TEST_F(PosChoicesTest, ShowAllProductsReadsZeroWhenUnreadable) {
  exec("UPDATE settings_snapshot SET show_all_products = 1");
  EXPECT_EQ(ok("get_show_all_products"), 1);
  exec("UPDATE settings_snapshot SET show_all_products = 'x'");
  EXPECT_EQ(ok("get_show_all_products"), 0);
  exec("DELETE FROM settings_snapshot WHERE 1");
  EXPECT_EQ(ok("get_show_all_products"), 0);
}

TEST_F(PosChoicesTest, TheDefaultInvoicePaymentFormIsOneOfTheEight) {
  struct Case {
    const char* stored;  // SQL literal
    const char* code;
  };
  const Case cases[] = {{"' 19 '", "19"}, {"'21'", "21"}, {"'99'", "01"}, {"'1'", "01"}, {"''", "01"},
                        {"NULL", "01"},   {"'019'", "01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    exec(std::string("UPDATE settings_snapshot SET default_invoice_payment_code = ") + c.stored);
    auto g = database().lock();
    auto code = bootstrap::get_default_invoice_payment_code(g.conn());
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, c.code);
  }
}

TEST(SriPaymentForms, EveryCodeHasItsNameAndOthersTakeTheFirst) {
  const std::pair<const char*, const char*> cases[] = {
      {"01", "SIN UTILIZACION DEL SISTEMA FINANCIERO"},
      {"15", "COMPENSACION DE DEUDAS"},
      {"16", "TARJETA DE DEBITO"},
      {"17", "DINERO ELECTRONICO"},
      {"18", "TARJETA PREPAGO"},
      {"19", "TARJETA DE CREDITO"},
      {"20", "OTROS CON UTILIZACION DEL SISTEMA FINANCIERO"},
      {"21", "ENDOSO DE TITULOS"},
      {"02", "SIN UTILIZACION DEL SISTEMA FINANCIERO"},
      {"", "SIN UTILIZACION DEL SISTEMA FINANCIERO"},
      {" 19", "SIN UTILIZACION DEL SISTEMA FINANCIERO"},
  };
  for (const auto& [code, name] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(bootstrap::sri_payment_method_names(code), name);
  }
}

TEST_F(PosChoicesTest, DiskSpaceAgreesWithStatvfsOfTheDataFolder) {
  const std::string folder = database().data_dir().string();
  const std::string command =
      "/usr/bin/python3 -c \"import os,sys; s=os.statvfs(sys.argv[1]); print(round(s.f_bavail*s.f_frsize/1024**3, 1))\" '" +
      folder + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char out[64] = {};
  const std::size_t n = std::fread(out, 1, sizeof out - 1, pipe);
  ::pclose(pipe);
  const double expected = std::stod(std::string(out, n));
  const double answered = ok("check_disk_space_gb").get<double>();
  // Other programs write meanwhile: one tenth of a GiB either way.
  EXPECT_NEAR(answered, expected, 0.11);
}

class OfflineModeTest : public PosChoicesTest {
 protected:
  void TearDown() override {
    cloud::set_default_cloud_base_url(std::nullopt);
    PosChoicesTest::TearDown();
  }
  FakeCloud cloud;
  std::string meta_flag() { return text_of("SELECT value FROM app_meta WHERE key = 'desktop_offline_mode'"); }
};

TEST_F(OfflineModeTest, TheSwitchIsStoredThenToldToTheCloud) {
  set_meta("cloud_access_token", "cabecera.cuerpo");
  set_meta("cloud_base_url", cloud.base_url());
  cloud.script("POST", "/set-offline-mode", FakeReply::json(200, {{"ok", true}}));
  EXPECT_EQ(ok("set_desktop_offline_mode", {{"enabled", true}}), nullptr);
  EXPECT_EQ(meta_flag(), "1");
  const auto sent = cloud.requests("POST", "/set-offline-mode");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"enabled":true})");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer cabecera.cuerpo");
  EXPECT_EQ(ok("set_desktop_offline_mode", {{"enabled", false}}), nullptr);
  EXPECT_EQ(meta_flag(), "0");
  EXPECT_EQ(cloud.requests("POST", "/set-offline-mode").at(1).body, R"({"enabled":false})");
}

TEST_F(OfflineModeTest, ABlankAddressSendsToTheBuiltInOne) {
  set_meta("cloud_access_token", "cabecera.cuerpo");
  set_meta("cloud_base_url", "   ");
  cloud::set_default_cloud_base_url(cloud.base_url());
  cloud.script("POST", "/set-offline-mode", FakeReply::status(204));
  EXPECT_EQ(ok("set_desktop_offline_mode", {{"enabled", true}}), nullptr);
  EXPECT_EQ(cloud.requests("POST", "/set-offline-mode").size(), 1u);
}

TEST_F(OfflineModeTest, NoAnswerNoTokenOrAnErrorStillKeepsTheFlag) {
  struct Case {
    const char* label;
    const char* token;
    std::string base_url;
    int status;
    std::size_t sent;
  };
  const Case cases[] = {
      {"a 500", "cabecera.cuerpo", cloud.base_url(), 500, 1},
      {"a refused connection", "cabecera.cuerpo", FakeCloud::refused_base_url(), 200, 0},
      {"no token", "", cloud.base_url(), 200, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'");
    exec("UPDATE auth_session SET access_token = ''");
    if (*c.token) set_meta("cloud_access_token", c.token);
    set_meta("cloud_base_url", c.base_url);
    set_meta("desktop_offline_mode", "0");
    cloud.script("POST", "/set-offline-mode", FakeReply::status(c.status).times(1));
    const std::size_t before = cloud.requests("POST", "/set-offline-mode").size();
    EXPECT_EQ(ok("set_desktop_offline_mode", {{"enabled", true}}), nullptr);
    EXPECT_EQ(meta_flag(), "1");
    EXPECT_EQ(cloud.requests("POST", "/set-offline-mode").size() - before, c.sent);
  }
}

}  // namespace
}  // namespace mq::testing
