// The payment-method commands through the command road, the permission they
// need, the retirement of a method deleted in the cloud, and the two kind
// tests.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "commands/company/payment_methods/operations.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/db/database.hpp"

namespace mq {
namespace {

using json::Json;

// The same sentence is expected for a missing session and for a signed-in user who lacks the
// permission.
constexpr const char* kNoSettingsPermission = "No tienes permiso para modificar la configuración de la empresa.";

// Starts each test with an empty method table and the settings permission granted, so that a
// refusal comes from the rule under test. Tests about permissions change the session themselves.
class PaymentMethodsTest : public testing::CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    // Expected ids, counts and whole-table dumps below assume that the only rows are those the
    // test adds.
    exec("DELETE FROM payment_methods_local WHERE 1");
    grant({"setting_system"});
  }
  // Builds the arguments of a creation. The defaults are valid, so a case has to spell out only
  // the value it is about.
  static Json form(const char* name, const char* tipo_pago, const char* code = "01", bool bank = false) {
    return Json{{"name", name}, {"tipoPago", tipo_pago}, {"billingMethodCode", code}, {"requiresBankAccount", bank}};
  }
  // The arguments of an edit are those of a creation plus the id; code and bank flag keep the
  // defaults of form unless the test overwrites them.
  static Json edit(std::int64_t id, const char* name, const char* tipo_pago) {
    Json args = form(name, tipo_pago);
    args["id"] = id;
    return args;
  }
  // Dumps the whole table, so comparing it before and after a refusal also catches a change to
  // another row or column.
  std::string methods() { return dump({"payment_methods_local"}); }
};

// New methods are numbered downwards from -1, apart from the positive id 3 already there: the
// three creations get -1, -2 and -3.
TEST_F(PaymentMethodsTest, CreationGivesProvisionalIdsAndKeepsTheKindAsSent) {
  add_method(3, "Efectivo", "efectivo");
  // Name and billing code are trimmed, but the kind keeps its spaces: " qr " is stored and
  // returned as sent. The one code sent fills both billing_method and billing_method_code.
  EXPECT_EQ(call("create_payment_method", form("  Deuna  ", " qr ", " 20 ", true)).json,
            "{\"id\":-1,\"name\":\"Deuna\",\"tipo_pago\":\" qr \",\"billing_method\":\"20\","
            "\"billing_method_code\":\"20\",\"is_payphone\":false,\"requires_bank_account\":true,\"is_active\":true}");
  EXPECT_EQ(ok("create_payment_method", form("Otro", "otro"))["id"], -2);
  // The digits 011 are the three flags run together: not Payphone, needs a bank account, active.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || name || '|' || tipo_pago || '|' || billing_method || '|' || "
                    "billing_method_code || '|' || is_payphone || requires_bank_account || is_active || '|' || "
                    "updated_at FROM payment_methods_local WHERE remote_id = -1"),
            std::string("1|Deuna| qr |20|20|011|") + kNowText);
  // Not the reserved kind: it has a space in front.
  EXPECT_EQ(ok("create_payment_method", form("Saldo", " saldo_favor"))["id"], -3);
}

// Every case must fail with its exact sentence and leave the table as it was. Blank means empty
// after trimming, so " \t" is no name.
TEST_F(PaymentMethodsTest, RefusalsChangeNothing) {
  add_method(1, "Efectivo", "efectivo");
  add_method(5, "Saldo a favor", "saldo_favor");
  const std::string before = methods();
  struct Case {
    const char* label;
    const char* command;
    Json args;
    const char* sentence;
  };
  // The reserved kind is recognised in any letter case. An edit is refused from both sides: when
  // the new kind is store credit (id 1) and when the stored method already is (id 5). Switching
  // method 5 is refused even with active true, so the direction makes no difference. A wrong type
  // or a missing argument is reported with the names of the field and the command.
  const Case cases[] = {
      {"blank name", "create_payment_method", form(" \t", "efectivo"), "El nombre es requerido."},
      {"blank code", "create_payment_method", form("Caja", "efectivo", "  "), "Selecciona la forma de pago del SRI."},
      {"store credit", "create_payment_method", form("Saldo", "saldo_favor"),
       "\"Saldo a favor\" es un método reservado por el sistema."},
      {"store credit in capitals", "create_payment_method", form("Saldo", "SALDO_FAVOR"),
       "\"Saldo a favor\" es un método reservado por el sistema."},
      {"edit to store credit", "update_payment_method", edit(1, "Caja", "Saldo_Favor"),
       "\"Saldo a favor\" es un método reservado por el sistema y no se puede editar."},
      {"edit the store-credit method", "update_payment_method", edit(5, "Caja", "efectivo"),
       "\"Saldo a favor\" es un método reservado por el sistema y no se puede editar."},
      {"edit with a blank name", "update_payment_method", edit(1, "", "efectivo"), "El nombre es requerido."},
      {"edit an unknown id", "update_payment_method", edit(42, "Caja", "efectivo"), "Método de pago no encontrado."},
      {"id as text", "update_payment_method", Json{{"id", "5"}, {"name", "a"}, {"tipoPago", "b"},
                                                    {"billingMethodCode", "c"}, {"requiresBankAccount", false}},
       "Dato inválido en «id» del comando update_payment_method: se esperaba un número entero y llegó un texto"},
      {"switch the store-credit method on", "set_payment_method_active", Json{{"id", 5}, {"active", true}},
       "\"Saldo a favor\" es un método reservado por el sistema y no se puede desactivar."},
      {"switch without active", "set_payment_method_active", Json{{"id", 1}},
       "Dato inválido en «active» del comando set_payment_method_active: es obligatorio y no llegó"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused(c.command, c.args), c.sentence);
    // The comparison runs inside the loop so that a change is reported under the label of the case
    // that made it.
    EXPECT_EQ(methods(), before);
  }
}

// Method 1 is the only active one at the start, so it cannot be switched off until method 2 is on.
TEST_F(PaymentMethodsTest, TheLastActiveMethodStaysOn) {
  add_method(1, "Efectivo", "efectivo");
  add_method(2, "Tarjeta", "tarjeta", false);
  const std::string before = methods();
  EXPECT_EQ(refused("set_payment_method_active", Json{{"id", 1}, {"active", false}}),
            "Debe quedar al menos un método de pago activo.");
  // Switching off one already off is refused too while one method is on.
  EXPECT_EQ(refused("set_payment_method_active", Json{{"id", 2}, {"active", false}}),
            "Debe quedar al menos un método de pago activo.");
  EXPECT_EQ(methods(), before);
  // Switching an unknown id on succeeds and changes nothing, unlike an edit of an unknown id,
  // which is refused.
  EXPECT_EQ(call("set_payment_method_active", Json{{"id", 42}, {"active", true}}).json, "null");
  EXPECT_EQ(methods(), before);

  // The order matters: with method 2 on first, one active method remains when method 1 goes off.
  // The reverse order would be refused.
  EXPECT_EQ(call("set_payment_method_active", Json{{"id", 2}, {"active", true}}).json, "null");
  EXPECT_EQ(call("set_payment_method_active", Json{{"id", 1}, {"active", false}}).json, "null");
  // The subquery puts the rows in id order before they are joined, so the text can be compared.
  // Both rows carry the new time, which shows that each switch stamps its row.
  EXPECT_EQ(text_of("SELECT group_concat(remote_id || ':' || is_active || ':' || updated_at, ' ') FROM "
                    "(SELECT * FROM payment_methods_local ORDER BY remote_id)"),
            std::string("1:0:") + kNowText + " 2:1:" + kNowText);
}

// An edit writes name, kind, billing codes, bank flag and time. The row starts with values the
// form does not carry, company 4, Payphone on and active off, so an edit that reset them to
// defaults would show.
TEST_F(PaymentMethodsTest, EditKeepsTheSwitchesAndTheCompany) {
  exec("INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, billing_method_code, "
       "is_payphone, requires_bank_account, is_active, updated_at) VALUES (9, 4, 'Payphone', 'tarjeta', '19', '19', 1, "
       "0, 0, 'x')");
  Json args = edit(9, " Payphone Pro ", "card ");
  args["billingMethodCode"] = " 19 ";
  args["requiresBankAccount"] = true;
  EXPECT_EQ(call("update_payment_method", args).json, "null");
  // The flags read 110: Payphone is still 1, the bank flag went from 0 to 1, and the method is
  // still inactive. The kind keeps its trailing space while name and code are trimmed.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || name || '|' || tipo_pago || '|' || billing_method || '|' || "
                    "billing_method_code || '|' || is_payphone || requires_bank_account || is_active || '|' || "
                    "updated_at FROM payment_methods_local"),
            std::string("4|Payphone Pro|card |19|19|110|") + kNowText);
}

// Active methods come first and names are compared with regard to case: "C" precedes "b" because
// capitals sort before small letters, and "A" comes last because it is inactive.
TEST_F(PaymentMethodsTest, TheListPutsActiveMethodsFirstByName) {
  add_method(1, "b", "efectivo");
  add_method(2, "A", "tarjeta", false);
  add_method(3, "C", nullptr);
  // Covers odd stored values: a Payphone flag of 2 is reported as false, and a missing
  // billing_method as null beside a billing_method_code that is still there.
  exec("UPDATE payment_methods_local SET is_payphone = 2, billing_method = NULL WHERE remote_id = 3");
  add_method(4, "unreadable", "x");
  // The name becomes a blob, which cannot be read as text. The list leaves that row out and still
  // returns the others.
  exec("UPDATE payment_methods_local SET name = x'3132' WHERE remote_id = 4");
  EXPECT_EQ(call("list_payment_methods").json,
            "[{\"id\":3,\"name\":\"C\",\"tipo_pago\":null,\"billing_method\":null,\"billing_method_code\":\"01\","
            "\"is_payphone\":false,\"requires_bank_account\":false,\"is_active\":true},"
            "{\"id\":1,\"name\":\"b\",\"tipo_pago\":\"efectivo\",\"billing_method\":\"01\","
            "\"billing_method_code\":\"01\",\"is_payphone\":false,\"requires_bank_account\":false,\"is_active\":true},"
            "{\"id\":2,\"name\":\"A\",\"tipo_pago\":\"tarjeta\",\"billing_method\":\"01\","
            "\"billing_method_code\":\"01\",\"is_payphone\":false,\"requires_bank_account\":false,"
            "\"is_active\":false}]");
}

TEST_F(PaymentMethodsTest, CreationWithoutASessionOrCompanyIsRefused) {
  sign_out();
  EXPECT_EQ(refused("create_payment_method", form("Caja", "efectivo")), kNoSettingsPermission);
  EXPECT_EQ(count("payment_methods_local"), 0);
  // A terminal without a session acts as nobody, whatever this desktop's
  // session row says; one granted the permission but of no company fails on
  // the company column.
  sign_in();
  // Calls the operation directly with an empty LAN context, since the session of the desktop must
  // not lend its permission to a terminal.
  const auto nobody = payment_methods::create_payment_method(RequestCtx::lan(LanSessionContext{}), database(),
                                                             "Caja", "efectivo", "01", false);
  ASSERT_FALSE(nobody.ok());
  EXPECT_EQ(nobody.error().message, kNoSettingsPermission);
  // The permission check passes here, so the call gets as far as the INSERT, where the NOT NULL
  // rule on empresa_id stops it.
  LanSessionContext granted_no_company;
  granted_no_company.permissions = {"setting_system"};
  const auto no_company = payment_methods::create_payment_method(RequestCtx::lan(granted_no_company), database(),
                                                                 "Caja", "efectivo", "01", false);
  ASSERT_FALSE(no_company.ok());
  EXPECT_EQ(no_company.error().message,
            "Error creando método de pago: falta un dato obligatorio.");
  // The user's sentence stays general, while the database's own text, with table and column, is
  // kept apart in detail.
  EXPECT_EQ(no_company.error().detail, "NOT NULL constraint failed: payment_methods_local.empresa_id");
  EXPECT_EQ(count("payment_methods_local"), 0);
}

// A cashier signed in by PIN changes no method; an administrator changes
// each of them.
TEST_F(PaymentMethodsTest, ChangesNeedTheSettingsPermission) {
  add_method(1, "Efectivo", "efectivo");
  add_method(2, "Tarjeta", "tarjeta");
  add_method(3, "Cheque", "cheque", false);
  struct Case {
    const char* command;
    Json args;
  };
  // One list serves both roles: the cashier must be refused on each case, and the administrator
  // then runs the same cases on the unchanged table.
  const Case cases[] = {
      {"create_payment_method", form("Deuna", "qr")},
      {"update_payment_method", edit(1, "Caja", "efectivo")},
      {"set_payment_method_active", Json{{"id", 3}, {"active", true}}},
      {"set_payment_method_active", Json{{"id", 2}, {"active", false}}},
  };
  sign_in_by_pin(30, "cashier", "333333");
  const std::string before = methods();
  for (const auto& c : cases) {
    // The inner parentheses are needed: they make a std::string first, whereas adding two plain C
    // strings from left to right would not compile.
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    EXPECT_EQ(refused(c.command, c.args), kNoSettingsPermission);
    EXPECT_EQ(methods(), before);
  }
  sign_in_by_pin(10, "admin", "111111");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    // These steps build on each other's rows. Method 1 stays active throughout, so switching off
    // method 2 does not meet the rule about the last active method.
    ok(c.command, c.args);
  }
  // The created method has id -1 and therefore sorts first; then come 1 renamed to Caja, 2
  // switched off and 3 switched on.
  EXPECT_EQ(text_of("SELECT group_concat(remote_id || ':' || name || ':' || is_active, ' ') FROM "
                    "(SELECT * FROM payment_methods_local ORDER BY remote_id)"),
            "-1:Deuna:1 1:Caja:1 2:Tarjeta:0 3:Cheque:1");
}

// Retiring keeps a platform method as an inactive row and deletes a method of another kind. "
// Plataforma " counts as a platform after trimming and ignoring case; the plural "plataformas"
// does not, so method 2 is deleted.
TEST_F(PaymentMethodsTest, ARetiredPlatformMethodIsOnlySwitchedOff) {
  add_method(1, "PedidosYa", " Plataforma ");
  add_method(2, "Rappi", "plataformas");
  add_method(3, "Otra empresa", "efectivo");
  exec("UPDATE payment_methods_local SET empresa_id = 2 WHERE remote_id = 3");
  // The guard is held to the end of the test, and the final read goes through the same connection.
  auto g = database().lock();
  db::Conn& c = g.conn();
  struct Case {
    std::int64_t empresa_id;
    std::int64_t id;
  };
  // Id 3 belongs to company 2 and id 77 does not exist; retiring either for company 1 succeeds
  // without changing a row.
  for (const Case cs : {Case{1, 1}, Case{1, 2}, Case{1, 3}, Case{1, 77}}) {
    SCOPED_TRACE(cs.id);
    const auto r = payment_methods::retire_synced_payment_method(c, cs.empresa_id, cs.id, "2025-04-01T00:00:00+00:00");
    // The message is read only when the expectation fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(r.ok()) << r.error().message;
  }
  auto st = c.prepare("SELECT group_concat(remote_id || ':' || is_active || ':' || updated_at, ' ') FROM "
                      "(SELECT * FROM payment_methods_local ORDER BY remote_id)");
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->step().ok());
  // The platform method stays switched off, the other is gone, and another
  // company's row is not touched.
  EXPECT_EQ(st->text(0), "1:0:2025-04-01T00:00:00+00:00 3:1:x");
}

// The two tests treat white space differently: " saldo_favor" with a space is not store credit,
// while " PlataForma\t" is a platform. Both ignore the case of ASCII letters.
TEST(PaymentKinds, StoreCreditAndPlatform) {
  struct Case {
    const char* text;
    bool store_credit;
    bool platform;
  };
  const Case cases[] = {
      {"saldo_favor", true, false},   {"SALDO_FAVOR", true, false},   {"Saldo_Favor", true, false},
      {" saldo_favor", false, false}, {"saldo_favor ", false, false}, {"saldofavor", false, false},
      {"plataforma", false, true},    {" PlataForma\t", false, true}, {"\u00a0plataforma\u3000", false, true},
      {"plataformas", false, false},  {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(payment_methods::is_store_credit_tipo_pago(c.text), c.store_credit);
    EXPECT_EQ(payment_methods::is_plataforma_payment(c.text), c.platform);
  }
}

// Only Unicode white space around the word is dropped, and only ASCII
// letters change case: the same word with an accent, a look-alike letter or
// an invisible character that is not white space is another kind.
TEST(PaymentKinds, PlatformKindByItsEdges) {
  struct Case {
    const char* label;
    // A std::string can hold a NUL byte and the optional can be null; a plain C string would end
    // at the NUL. The "nul byte" case passes the length 11, ten letters and the NUL, to keep it in
    // the text.
    std::optional<std::string> tipo_pago;
    bool platform;
  };
  // Trimming has to work on whole characters, not bytes: the no-break space is the two bytes C2 A0
  // in UTF-8 and is dropped, while a lone A0 byte is not a character and makes the text another
  // kind. White space inside the word is kept, so "plata forma" does not match.
  const Case cases[] = {
      {"lower case", "plataforma", true},
      {"upper case", "PLATAFORMA", true},
      {"capitalised", "Plataforma", true},
      {"mixed case", "pLaTaFoRmA", true},
      {"spaces around", "  plataforma  ", true},
      {"tabs around", "\tPlataforma\t", true},
      {"line breaks around", "\r\nplataforma\n", true},
      {"vertical tab and form feed", "\vplataforma\f", true},
      {"no-break spaces", "\u00a0PLATAFORMA\u00a0", true},
      {"next line", "\u0085plataforma", true},
      {"ogham space mark", "\u1680plataforma", true},
      {"em space and line separator", "\u2003plataforma\u2028", true},
      {"narrow no-break and ideographic spaces", "\u202fplataforma\u3000", true},
      {"medium mathematical space", "plataforma\u205f", true},
      {"null", std::nullopt, false},
      {"empty", "", false},
      {"blank", " \u00a0\t", false},
      {"plural", "plataformas", false},
      {"with a full stop", "plataforma.", false},
      {"space inside", "plata forma", false},
      {"no-break space inside", "plata\u00a0forma", false},
      {"accented final letter", "plataformá", false},
      {"accented upper case", "PLATAFORMÁ", false},
      {"decomposed accent", "plataforma\u0301", false},
      {"cyrillic a", "pl\u0430taforma", false},
      {"fullwidth letters", "\uff50\uff4c\uff41\uff54\uff41\uff46\uff4f\uff52\uff4d\uff41", false},
      {"zero-width space is not white space", "\u200bplataforma", false},
      {"byte order mark is not white space", "\ufeffplataforma", false},
      {"mongolian vowel separator is not white space", "plataforma\u180e", false},
      {"nul byte", std::string("plataforma\0", 11), false},
      {"stray continuation byte", "\xa0plataforma", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(payment_methods::is_plataforma_payment(c.tipo_pago), c.platform);
  }
}

}  // namespace
}  // namespace mq
