/*
 * Exercises the issuer list, the choice of the default issuer and the stored series and state of
 * additional RUCs against an SQLite database whose rows are added through the fixture and then
 * bent by direct SQL. Commands go through ok and refused, while the unit's own functions are
 * called with a guard or connection from database().lock(). A refusal is checked by comparing a
 * dump taken before the call with one taken after it. Steps within a test build on the rows left
 * by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include "support/fiscal_fixture.hpp"
#include "commands/fiscal/ruc_adicional/operations.hpp"
#include "core/db/database.hpp"
#include "platform/secrets.hpp"

namespace mq::testing {
namespace {

class IssuersTest : public FiscalFixture {
 protected:
  // The tables a refused call is compared on: equal dumps mean that neither a flag nor a setting
  // moved.
  std::string touched() { return dump({"issuers_local", "app_meta"}); }
  // Writes the column as given, without protecting it, so a test can store a protected value,
  // plain blanks or a damaged one. The text is pasted between quotes and must hold no single
  // quote.
  void set_password(std::int64_t id, const std::string& stored) {
    exec("UPDATE issuers_local SET sri_password = '" + stored + "' WHERE remote_id = " + std::to_string(id));
  }
  // EXPECT_TRUE does not end the test, so a failed protection is recorded and an empty string
  // returned, instead of reading a result that holds no value.
  std::string protect(const std::string& plain) {
    auto stored = platform::protect_secret(plain);
    EXPECT_TRUE(stored.ok());
    return stored.ok() ? *stored : std::string();
  }
};

TEST_F(IssuersTest, ListShowsActiveIssuersDefaultsFirstWithTheFieldRules) {
  add_issuer({.id = 1, .is_default = true, .environment = 2, .legal_name = "Zeta"});
  // Ids, names and flags are chosen to tell the orders apart. The expected list is 7, 1, 8: Alfa
  // precedes Zeta among the defaults although its id is higher, and Beta follows Zeta because it
  // is no default.
  add_issuer({.id = 7, .type = "rucadicional", .is_default = true, .environment = std::nullopt, .legal_name = "Alfa"});
  add_issuer({.id = 8, .type = "rucadicional", .environment = 1, .legal_name = "Beta"});
  add_issuer({.id = 9, .type = "rucadicional", .active = false, .legal_name = "Inactiva"});
  add_issuer({.id = 10, .type = "rucadicional", .legal_name = "Ilegible"});
  exec("UPDATE issuers_local SET comercial_name = 'Alfa SA', tipo_sri = 'RIMPE', dir_matriz = 'Quito', "
       "mandatory_accounting = 'SI', sync_state = 'pending' WHERE remote_id = 7");
  // A blob in sync_state does not cost the row its place: 8 is listed, as synced, although the
  // bytes spell pending.
  exec("UPDATE issuers_local SET sync_state = CAST('pending' AS BLOB) WHERE remote_id = 8");
  // Text where a number belongs does cost it: 10 is active, yet absent from the expected list.
  exec("UPDATE issuers_local SET invoice_environment = 'dos' WHERE remote_id = 10");
  set_password(1, protect("clave"));
  set_password(7, protect("   "));  // a protected blank is not blank
  set_password(8, "   ");            // a blank stored by an old version is
  set_password(9, protect("clave"));

  const json::Json expected = json::Json::parse(R"([
    {"remote_id":7,"type":"rucadicional","ruc":"0990000000001","legal_name":"Alfa","comercial_name":"Alfa SA",
     "tipo_sri":"RIMPE","invoice_environment":null,"dir_matriz":"Quito","mandatory_accounting":"SI",
     "is_default":true,"sync_state":"pending","is_active":true,"sri_clave_configured":false},
    {"remote_id":1,"type":"sridata","ruc":"0990000000001","legal_name":"Zeta","comercial_name":null,
     "tipo_sri":null,"invoice_environment":2,"dir_matriz":null,"mandatory_accounting":null,
     "is_default":true,"sync_state":"synced","is_active":true,"sri_clave_configured":true},
    {"remote_id":8,"type":"rucadicional","ruc":"0990000000001","legal_name":"Beta","comercial_name":null,
     "tipo_sri":null,"invoice_environment":1,"dir_matriz":null,"mandatory_accounting":null,
     "is_default":false,"sync_state":"synced","is_active":true,"sri_clave_configured":false}])");
  EXPECT_EQ(ok("list_issuers"), expected);

  // A protected value that cannot be read back counts as not configured.
  set_password(1, "mqsec1:AAAA");
  // Index 1 is issuer 1, second after Alfa in the order checked above.
  EXPECT_EQ(ok("list_issuers")[1]["sri_clave_configured"], false);

  // The single-row reader finds inactive rows and reports unreadable ones.
  auto g = database().lock();
  auto inactive = ruc_adicional::load_issuer_info(g.conn(), 9, "rucadicional");
  ASSERT_TRUE(inactive.ok()) << inactive.error().message;
  EXPECT_FALSE(inactive->is_active);
  EXPECT_TRUE(inactive->sri_clave_configured);
  // The value that made the list leave out row 10 is an error here, and the message names the
  // column.
  auto unreadable = ruc_adicional::load_issuer_info(g.conn(), 10, "rucadicional");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_NE(unreadable.error().message.find("invoice_environment"), std::string::npos) << unreadable.error().message;
  // Issuer 1 exists, but as sridata: id and type must both match.
  auto missing = ruc_adicional::load_issuer_info(g.conn(), 1, "rucadicional");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "RUC adicional no encontrado.");
}

TEST_F(IssuersTest, SetDefaultIssuerParsesTheKeyAndChecksAdditionalRucs) {
  add_issuer({.id = 1, .is_default = true});
  add_issuer({.id = 12, .type = "rucadicional"});
  add_issuer({.id = -3, .type = "rucadicional"});
  add_issuer({.id = 13, .type = "rucadicional", .active = false});
  auto defaults = [&] {
    // COALESCE turns the null that group_concat gives over no rows into an empty text. Several
    // flagged rows would show as a list, so a single id also proves that the former default was
    // cleared.
    return text_of("SELECT COALESCE(group_concat(remote_id), '') FROM (SELECT remote_id FROM issuers_local "
                   "WHERE is_default = 1 ORDER BY remote_id)");
  };

  ok("set_default_issuer", {{"key", "rucadicional:12"}});
  EXPECT_EQ(defaults(), "12");
  EXPECT_EQ(meta("fe_default_issuer"), "rucadicional:12");
  // Even a row that is neither chosen nor active is expected to carry the time of the change.
  EXPECT_EQ(text_of("SELECT updated_at FROM issuers_local WHERE remote_id = 13"), kNowText);
  // Ids are signed, since a RUC not yet uploaded has a negative provisional id.
  ok("set_default_issuer", {{"key", "rucadicional:-3"}});
  EXPECT_EQ(defaults(), "-3");

  const std::string before = touched();
  struct Case {
    const char* key;
    std::string error;
  };
  // Three groups: a key without a colon; a key whose part after the first colon is no whole
  // number, which takes in "12:x", a leading space, a lone sign and a value past 64 bits; and a
  // readable id that names an inactive RUC (13) or an issuer of another type (1).
  const Case cases[] = {
      {"rucadicional", "Clave de emisor inválida."},
      {"", "Clave de emisor inválida."},
      {"rucadicional:12:x", "ID de emisor inválido."},
      {"rucadicional: 12", "ID de emisor inválido."},
      {"rucadicional:", "ID de emisor inválido."},
      {"rucadicional:+", "ID de emisor inválido."},
      {"rucadicional:99999999999999999999", "ID de emisor inválido."},
      {"rucadicional:13", "Emisor no encontrado."},
      {"rucadicional:1", "Emisor no encontrado."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(refused("set_default_issuer", {{"key", c.key}}), c.error);
    EXPECT_EQ(touched(), before);
  }

  // A failed flag update keeps the company's default as it was.
  fail_updates("issuers_local", "NEW.is_default = 1");
  // The trigger stops just the setting of a flag to 1. If the old default was cleared before that,
  // the equal dump shows that the clearing was undone too.
  EXPECT_EQ(refused("set_default_issuer", {{"key", "sridata:1"}}), "Error guardando el emisor predeterminado: x");
  EXPECT_EQ(touched(), before);
  exec("DROP TRIGGER fail_update_issuers_local");
  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refused("set_default_issuer", {{"key", "sridata:1"}}),
            "No tienes permiso para modificar la configuración de la empresa.");
  EXPECT_EQ(touched(), before);
  grant({"setting_system"});

  // Other types are taken as given: a key naming no row leaves no default.
  ok("set_default_issuer", {{"key", "sridata:5"}});
  EXPECT_EQ(defaults(), "");
  EXPECT_EQ(meta("fe_default_issuer"), "sridata:5");

  // The remembered key may be lost; the choice is kept.
  fail_inserts("app_meta", "NEW.key = 'fe_default_issuer'");
  // A plus sign before digits is accepted and gives 1, while the lone one was refused above.
  ok("set_default_issuer", {{"key", "sridata:+1"}});
  EXPECT_EQ(defaults(), "1");
  // Flag and key now differ: the flag is on issuer 1, the key still names 5.
  EXPECT_EQ(meta("fe_default_issuer"), "sridata:5");
}

TEST_F(IssuersTest, RucSeriesSettingsPendingRowsAndState) {
  add_issuer({.id = 12, .type = "rucadicional", .is_default = true});
  add_issuer({.id = -2, .type = "rucadicional", .environment = std::nullopt, .legal_name = "Pendiente"});
  add_issuer({.id = -4, .type = "rucadicional", .legal_name = "Ilegible"});
  add_issuer({.id = -5, .type = "rucadicional", .active = false});
  // This makes -5 pending too, so its inactive flag is what keeps it out of the pending rows
  // below.
  exec("UPDATE issuers_local SET sync_state = 'pending' WHERE remote_id < 0");
  exec("UPDATE issuers_local SET dir_matriz = CAST('x' AS BLOB) WHERE remote_id = -4");
  // The guard lives for one save; the test takes its own lasting one after the last save.
  auto save = [&](std::optional<std::string> estab, std::optional<std::string> pto, std::optional<std::string> dir) {
    auto g = database().lock();
    return ruc_adicional::save_ruc_emission_point(g, 12, estab, pto, dir, kNowText);
  };

  set_meta("fe_establecimiento:rucadicional:12", "001");
  // A blank code leaves the stored 001 in place, while " 2 " is kept with its spaces.
  ASSERT_TRUE(save("   ", " 2 ", "").ok());
  EXPECT_EQ(meta("fe_establecimiento:rucadicional:12"), "001");
  EXPECT_EQ(meta("fe_pto_emision:rucadicional:12"), " 2 ");
  EXPECT_EQ(meta("fe_dir_establecimiento:rucadicional:12"), "");
  ASSERT_TRUE(save(std::nullopt, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(meta("fe_dir_establecimiento:rucadicional:12"), "");

  // All or nothing: the address fails after both codes.
  exec("CREATE TRIGGER no_address BEFORE INSERT ON app_meta WHEN NEW.key LIKE 'fe_dir_establecimiento:%' "
       "BEGIN SELECT RAISE(ABORT, 'x'); END");
  const std::string before = touched();
  // The codes 5 and 6 would replace 001 and " 2 "; the dump must still show the old pair.
  auto failed = save("5", "6", "Av. 1");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "No se pudo guardar la serie del RUC adicional: x");
  EXPECT_EQ(touched(), before);

  auto g = database().lock();
  auto pending = ruc_adicional::read_pending_ruc_rows(g.conn());
  ASSERT_TRUE(pending.ok()) << pending.error().message;
  // Of the pending rows, -4 is skipped for its blob address without failing the read, and -5 for
  // being inactive.
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].remote_id, -2);
  EXPECT_EQ((*pending)[0].legal_name, "Pendiente");
  EXPECT_FALSE((*pending)[0].invoice_environment);

  struct Case {
    std::int64_t id;
    bool exists;
    bool is_default;
  };
  // An inactive RUC reads as absent: -5 has a row but gives the same state as 99, which has none,
  // and neither is an error.
  for (const Case c : {Case{12, true, true}, Case{-2, true, false}, Case{-5, false, false}, Case{99, false, false}}) {
    SCOPED_TRACE(c.id);
    auto state = ruc_adicional::read_ruc_state(g.conn(), c.id);
    ASSERT_TRUE(state.ok()) << state.error().message;
    EXPECT_EQ(state->exists, c.exists);
    EXPECT_EQ(state->is_default, c.is_default);
  }
}

}  // namespace
}  // namespace mq::testing
