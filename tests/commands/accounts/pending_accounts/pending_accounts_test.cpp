// Pending receivables and payables: the sale or purchase without lines they
// are stored as, the client or supplier found or created, the paid part and
// its state, the import's row tests and duplicates, and a failing debt write
// that leaves no new client or supplier behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/accounts/pending_accounts/pending_accounts.hpp"
#include "commands/accounts/purchases/purchase_fixture.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

// Creates debts through the real commands and reads the stored rows back with SQL, joined into one
// line so that a single comparison covers many columns. Rules shared by receivables and payables
// run twice, driven by a DebtKind that supplies the command, key, table and column names. Tests
// that break permissions, session or warehouses restore them before the next case. Where a refusal
// must leave no trace, the debt tables are dumped before and after and compared as text.
class PendingAccountsTest : public PurchaseFixture {
 protected:
  void SetUp() override {
    PurchaseFixture::SetUp();
    // The base SetUp can fail fatally and still return here, so the grant is skipped when the
    // fixture is not ready.
    if (HasFatalFailure()) return;
    grant({"payment_sales_view", "payment_purchases_view"});
  }

  // The two kinds of debt, for the checks that hold for both.
  struct DebtKind {
    const char* label;
    const char* create;
    const char* import;
    // The request key for the party's name; it differs by kind, so shared requests are built with
    // it.
    const char* name_key;
    const char* local_id_key;
    const char* table;        // where the debt is stored
    const char* party_table;  // where its client or supplier is
    // The column that receives the request's "document", and the one the import searches for
    // duplicates.
    const char* document_column;
  };
  static constexpr DebtKind kReceivable{"receivable",   "create_manual_receivable", "bulk_import_receivables",
                                        "clientName",   "clientLocalId",            "sales",
                                        "clients_local", "remote_ref"};
  static constexpr DebtKind kPayable{"payable",          "create_manual_payable", "bulk_import_payables",
                                     "supplierName",     "supplierLocalId",       "purchases_local",
                                     "suppliers_local",  "invoice_number"};

  // The list starts as an explicit array, so that no rows still go out as an empty list and not as
  // null.
  static json::Json items(const std::vector<json::Json>& rows) {
    json::Json list = json::Json::array();
    for (const auto& r : rows) list.push_back(r);
    return json::Json{{"items", list}};
  }
  // Returns the new debt's local id, which the other helpers use to find its row.
  std::string create(const DebtKind& kind, json::Json request) {
    return ok(kind.create, json::Json{{"request", std::move(request)}}).get<std::string>();
  }
  // Covers parties, lines, payments and events as well as the debts, so an equal dump also rules
  // out a stray client or a queued event. Permissions, session and warehouses are not in it, so a
  // test may change those between two dumps.
  std::string debt_tables() {
    return dump({"sales", "purchases_local", "clients_local", "suppliers_local", "sale_details",
                 "purchase_details_local", "payment_sales", "payment_purchases_local", "sync_events"});
  }
  // The debt's amounts and state, as one line.
  std::string amounts_of(const DebtKind& kind, const std::string& local_id) {
    // In SQL, joining with NULL gives NULL, so this works only while all three columns hold a
    // value. A debt of 100 with 40 paid reads "100.0|40.0|partial".
    return text_of(std::string("SELECT grand_total || '|' || paid_amount || '|' || payment_statut FROM ") + kind.table +
                   " WHERE local_id = '" + local_id + "'");
  }
  // The party's name, dni, kind and phone of the debt, as one line.
  std::string party_of(const DebtKind& kind, const std::string& local_id) {
    // One side is made a std::string so that the text is compared and not two pointers.
    const std::string party = kind.table == std::string("sales") ? "client_local_id" : "supplier_local_id";
    // quote() turns NULL into the word NULL and puts text in quotes, so one missing value does not
    // wipe out the line and an empty phone differs from none.
    return text_of(std::string("SELECT p.name || '|' || quote(p.dni) || '|' || quote(p.dni_kind) || '|' || "
                               "quote(p.phone) FROM ") +
                   kind.table + " d JOIN " + kind.party_table + " p ON p.local_id = d." + party +
                   " WHERE d.local_id = '" + local_id + "'");
  }
};

TEST_F(PendingAccountsTest, AReceivableIsAnOpenSaleWithoutLinesOfItsNewClient) {
  // The spaces are deliberate: name, dni, document and due date are stored trimmed, the phone is
  // kept as sent, a blank date becomes the current time and blank notes become NULL.
  const std::string sale = create(kReceivable, {{"clientName", " Ana Pérez "},
                                                {"dni", " 0912345678 "},
                                                {"phone", " 099 111 "},
                                                {"document", " F-001 "},
                                                {"date", "  "},
                                                {"amount", 100},
                                                {"paid", 40},
                                                {"dueDate", " 2025-04-01 "},
                                                {"notes", "  "},
                                                {"currency", "USD"}});
  EXPECT_EQ(sale.size(), 36u);
  const std::string client = text_of("SELECT client_local_id FROM sales WHERE local_id = '" + sale + "'");
  // client_id is 0 because the new client has no cloud id yet; the link is held by
  // client_local_id. The nullable columns go through quote() so that the joined line survives
  // them.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || user_id || '|' || warehouse_id || '|' || client_id || '|' || date || "
                    "'|' || receipt_type || '|' || sub_total || '|' || grand_total || '|' || tax_net || '|' || tax_rate "
                    "|| '|' || discount || '|' || shipping || '|' || paid_amount || '|' || payment_statut || '|' || "
                    "quote(notes) || '|' || quote(remote_ref) || '|' || quote(due_date) || '|' || "
                    "calculation_snapshot_json || '|' || sync_status || '|' || created_at || '|' || updated_at || '|' || "
                    "quote(remote_id) || '|' || statut || '|' || sri_state FROM sales WHERE local_id = '" + sale + "'"),
            std::string("1|7|2|0|") + kNowText + "|00|100.0|100.0|0.0|0.0|0.0|0.0|40.0|partial|NULL|'F-001'|" +
                "'2025-04-01'|{}|local|" + kNowText + "|" + kNowText + "|NULL|completed|PENDIENTE");
  // The dni has 10 characters once trimmed, which gives the kind 05. The client is also open to
  // credit from the start.
  EXPECT_EQ(text_of("SELECT quote(remote_id) || '|' || empresa_id || '|' || name || '|' || dni || '|' || dni_kind || "
                    "'|' || phone || '|' || quote(code) || quote(email) || quote(adresse) || '|' || is_credit_available "
                    "|| '|' || sync_status || '|' || updated_at FROM clients_local WHERE local_id = '" + client + "'"),
            std::string("NULL|1|Ana Pérez|0912345678|05| 099 111 |NULLNULLNULL|1|local|") + kNowText);
  // Nothing else is written, and nothing is sent to the cloud.
  EXPECT_EQ(count("sale_details") + count("payment_sales") + count("sync_events"), 0);
  // The debt is collected like any sale that owes.
  const json::Json owing = ok("get_receivables_by_client", {{"clientLocalId", client}});
  // Stops the test here if the list is empty, since the next lines read its first element.
  ASSERT_EQ(owing.size(), 1u);
  EXPECT_EQ(owing[0]["local_id"], sale);
  // 100 owed less 40 paid.
  EXPECT_EQ(owing[0]["balance"], 60.0);
}

// A debt entered from older books is no sale of any box, whatever its date;
// nor is a restaurant order still at its table until it is paid.
TEST_F(PendingAccountsTest, NeitherADebtFromOlderBooksNorAnOpenOrderIsASaleOfTheBox) {
  insert_box("box-1", kUser, "2025-03-01T08:00:00+00:00");
  add_sale("v-real", kUser, "2025-03-01T09:00:00+00:00", 30);
  // 10 of the 30 are paid, so this sale gives the baseline of one sale, 30.0 in total and 20.0 on
  // credit.
  add_payment({"p-real", "v-real", kCash, 10, "box-1", "2025-03-01T09:00:00+00:00", kUser});
  // Puts the box summary and the box report side by side in one text, so both must leave out the
  // same rows.
  const auto figures = [this] {
    const json::Json summary = ok("cash_register_summary");
    const json::Json report = ok("get_box_report", {{"boxLocalId", "box-1"}});
    return summary["sales_count"].dump() + " " + summary["total_sales"].dump() + " " +
           summary["credit_sales"].dump() + " / " + report["sales_count"].dump() + " " +
           report["total_sales"].dump() + " " + report["credit_sales"].dump();
  };
  const std::string one_sale = "1 30.0 20.0 / 1 30.0 20.0";
  // Checked before any debt exists; if the baseline were off, the later comparisons would mean
  // nothing.
  ASSERT_EQ(figures(), one_sale);
  // The order is inserted straight into the table with no payment, so once it counts as a sale all
  // of its 45 is credit.
  const auto open_order = [this](const char* id, const char* statut) {
    exec(std::string("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, "
                     "statut, created_at, updated_at) VALUES ('") +
         id + "', 1, 7, 2, 0, 45, '2025-03-01T10:00:00+00:00', '" + statut + "', 'x', 'x')");
  };
  struct Case {
    const char* label;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"a debt of 500.00 without a date", [&] { create(kReceivable, {{"clientName", "Ana"}, {"amount", 500}}); }},
      {"a debt dated inside the box",
       [&] {
         // Dated inside the box and partly paid: neither the 80 nor the 20 already paid may reach
         // the figures.
         create(kReceivable,
                {{"clientName", "Luis"}, {"amount", 80}, {"paid", 20}, {"date", "2025-03-01T09:30:00+00:00"}});
       }},
      {"an order at its table", [&] { open_order("o-table", "Ordenado"); }},
      {"an order split and pending", [&] { open_order("o-split", "pendiente"); }},
  };
  // Nothing is removed between cases, so each check also covers the rows added by the earlier
  // ones.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    EXPECT_EQ(figures(), one_sale);
  }
  // Paid, the order is a sale of the box.
  exec("UPDATE sales SET statut = 'completed' WHERE local_id = 'o-table'");
  // 30 and 45 make 75.0, and the credit is 20 and 45, so 65.0. The order still pending stays out
  // of the count of 2.
  EXPECT_EQ(figures(), "2 75.0 65.0 / 2 75.0 65.0");
}

TEST_F(PendingAccountsTest, APayableIsAPurchaseWithoutLinesOfItsNewSupplier) {
  // Neither "paid" nor "dueDate" is sent, so the purchase must come out unpaid with 0.0 paid and a
  // NULL due date.
  const std::string purchase = create(kPayable, {{"supplierName", " Distribuidora Sur "},
                                                 {"dni", "0912345678001"},
                                                 {"document", " 001-002-3 "},
                                                 {"date", " 2024-05-01 "},
                                                 {"amount", 80.5},
                                                 {"notes", " saldo anterior "}});
  // The date sent is kept, trimmed, as the purchase's own date, while created_at and updated_at
  // take the current time.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || user_id || '|' || warehouse_id || '|' || quote(ref) || '|' || "
                    "invoice_number || '|' || sub_total || '|' || grand_total || '|' || tax_net || '|' || discount || "
                    "'|' || shipping || '|' || paid_amount || '|' || payment_statut || '|' || is_xml || '|' || notes || "
                    "'|' || quote(due_date) || '|' || sync_status || '|' || date || '|' || created_at || '|' || "
                    "updated_at FROM purchases_local WHERE local_id = '" + purchase + "'"),
            std::string("1|7|2|NULL|001-002-3|80.5|80.5|0.0|0.0|0.0|0.0|unpaid|0|saldo anterior|NULL|local|2024-05-01|") +
                kNowText + "|" + kNowText);
  EXPECT_EQ(text_of("SELECT s.empresa_id || '|' || s.name || '|' || s.dni || '|' || s.dni_kind || '|' || "
                    "quote(s.phone) || quote(s.email) || quote(s.adresse) || quote(s.city) || '|' || s.sync_status || "
                    "'|' || s.updated_at FROM purchases_local p JOIN suppliers_local s ON s.local_id = "
                    "p.supplier_local_id WHERE p.local_id = '" + purchase + "'"),
            std::string("1|Distribuidora Sur|0912345678001|04|NULLNULLNULLNULL|local|") + kNowText);
  EXPECT_EQ(count("purchase_details_local") + count("payment_purchases_local") + count("sync_events"), 0);
  // Confirms that the stored row is one the payables list picks up, by looking for its id anywhere
  // in the page.
  const json::Json owing = ok("get_payables", {{"page", 1}, {"perPage", 10}});
  EXPECT_NE(owing.dump().find(purchase), std::string::npos);
}

// What was paid is taken as its cents (99.995 is 100.00), then clamped.
TEST_F(PendingAccountsTest, ThePaidPartIsClampedToTheAmountAndGivesTheState) {
  struct Case {
    json::Json paid;  // null: not sent
    const char* stored;
  };
  // Rounding comes before the state is chosen: 99.995 becomes 100.00 and so is paid in full, while
  // 99.99 stays partial. 150 is cut to the amount and -5 raised to 0.
  const Case cases[] = {
      {150, "100.0|100.0|paid"},          {-5, "100.0|0.0|unpaid"},  {99.995, "100.0|100.0|paid"},
      {99.99, "100.0|99.99|partial"},     {40, "100.0|40.0|partial"}, {nullptr, "100.0|0.0|unpaid"},
      {40.005, "100.0|40.01|partial"},
  };
  for (const DebtKind& kind : {kReceivable, kPayable}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.label) + " paid " + c.paid.dump());
      json::Json request{{kind.name_key, "Cliente de saldo"}, {"amount", 100}};
      // The key is left out and not sent as null, because a null "paid" is refused as a request of
      // the wrong shape.
      if (!c.paid.is_null()) request["paid"] = c.paid;
      // The same party name is used throughout; each create makes a new debt, so earlier cases do
      // not affect the amounts read.
      EXPECT_EQ(amounts_of(kind, create(kind, request)), c.stored);
    }
  }
}

TEST_F(PendingAccountsTest, RefusalsOfOneDebtStoreNothing) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    // The key "name" stands for the kind's own name key, and a null value removes the field from
    // the request.
    json::Json extra;  // merged into a valid request
    std::string receivable;
    std::string payable;
  };
  // The last two cases make a column unreadable. The command must then refuse with the reading
  // error and not go on with a default value.
  const Case cases[] = {
      {"blank name", [] {}, {{"name", " \t"}}, "El nombre del cliente es requerido",
       "El nombre del proveedor es requerido"},
      {"amount 0", [] {}, {{"amount", 0}}, "El monto debe ser mayor a 0", "El monto debe ser mayor a 0"},
      {"negative amount", [] {}, {{"amount", -1}}, "El monto debe ser mayor a 0", "El monto debe ser mayor a 0"},
      {"no amount", [] {}, {{"amount", nullptr}}, "El monto debe ser mayor a 0", "El monto debe ser mayor a 0"},
      {"no permission",
       [this] { exec("DELETE FROM permissions WHERE name IN ('payment_sales_view', 'payment_purchases_view')"); },
       json::Json::object(), "No tienes permiso para crear cuentas por cobrar.",
       "No tienes permiso para crear cuentas por pagar."},
      {"no company", [this] { sign_in(0, kUser); }, json::Json::object(), "Sin sesión activa", "Sin sesión activa"},
      {"no usable warehouse", [this] { exec("UPDATE warehouses SET is_transactional = 0 WHERE 1"); },
       json::Json::object(), "Selecciona un almacén autorizado; no hay un almacén predeterminado inequívoco.",
       "Selecciona un almacén autorizado; no hay un almacén predeterminado inequívoco."},
      // Read as 0, the debt was stored under no user.
      {"unreadable session user", [this] { fail_reads_of("auth_session", "user_id"); }, json::Json::object(),
       "Error leyendo el usuario de la sesión: la base de datos no autorizó la operación.",
       "Error leyendo el usuario de la sesión: la base de datos no autorizó la operación."},
      {"unreadable warehouses", [this] { fail_reads_of("warehouses", "is_default"); }, json::Json::object(),
       "Error leyendo las bodegas de la empresa: la base de datos no autorizó la operación.",
       "Error leyendo las bodegas de la empresa: la base de datos no autorizó la operación."},
  };
  // Taken once for all cases and compared at the end, so a row left by any case of either kind
  // shows up.
  const std::string before = debt_tables();
  for (const Case& c : cases) {
    // Pointers to the two constants, so that the kind can be told by its address when the expected
    // sentence is chosen.
    for (const DebtKind* kind : {&kReceivable, &kPayable}) {
      SCOPED_TRACE(std::string(c.label) + " " + kind->label);
      c.arrange();
      // The name and dni match no stored party, so a command that created the party before its
      // checks would change the dump.
      json::Json request{{kind->name_key, "Nuevo"}, {"dni", "0101010101"}, {"amount", 10}};
      for (const auto& [key, value] : c.extra.items()) {
        const std::string field = key == "name" ? kind->name_key : key;
        if (value.is_null()) {
          request.erase(field);
        } else {
          request[field] = value;
        }
      }
      EXPECT_EQ(refused(kind->create, {{"request", request}}), kind == &kReceivable ? c.receivable : c.payable);
      // Everything a case may have changed is restored, whichever case ran, or the next one would
      // be refused for the wrong reason.
      allow_reads();
      sign_in();
      grant({"payment_sales_view", "payment_purchases_view"});
      exec("UPDATE warehouses SET is_transactional = 1 WHERE 1");
    }
  }
  EXPECT_EQ(debt_tables(), before);
}

// The cases are a null name, an amount sent as text, a null paid part, a numeric dni and an object
// where the import expects a list. Each must fail while the arguments are read.
TEST_F(PendingAccountsTest, RequestsOfTheWrongShapeAreRefusedBeforeTheBody) {
  const struct {
    const char* command;
    json::Json args;
  } cases[] = {
      {"create_manual_receivable", {{"request", {{"clientName", nullptr}, {"amount", 1}}}}},
      {"create_manual_receivable", {{"request", {{"clientName", "A"}, {"amount", "5"}}}}},
      {"create_manual_payable", {{"request", {{"supplierName", "A"}, {"amount", 5}, {"paid", nullptr}}}}},
      {"create_manual_payable", {{"request", {{"supplierName", "A"}, {"amount", 5}, {"dni", 123}}}}},
      {"bulk_import_receivables", {{"items", {{"clientName", "A"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const std::string sentence = refused(c.command, c.args);
    // rfind with position 0 can match only at the start, so this checks that the sentence begins
    // with the prefix.
    EXPECT_EQ(sentence.rfind("Dato inválido en «", 0), 0u) << sentence;
    EXPECT_NE(sentence.find(c.command), std::string::npos) << sentence;
  }
  EXPECT_EQ(count("sales") + count("purchases_local"), 0);
}

TEST_F(PendingAccountsTest, AnEmptyImportStillChecksPermissionSessionAndWarehouse) {
  for (const DebtKind* kind : {&kReceivable, &kPayable}) {
    // The word that completes the refusal, "cobrar" or "pagar", according to the kind in this
    // round.
    const std::string receivables = kind == &kReceivable ? "cobrar" : "pagar";
    const struct {
      const char* label;
      std::function<void()> arrange;
      std::string sentence;
    } cases[] = {
        {"no permission",
         [this] { exec("DELETE FROM permissions WHERE name IN ('payment_sales_view', 'payment_purchases_view')"); },
         "No tienes permiso para importar cuentas por " + receivables + "."},
        {"company 0", [this] { sign_in(0, kUser); }, "Sin sesión activa"},
        {"user 0", [this] { sign_in(kCompany, 0); }, "Sin sesión activa"},
        {"no usable warehouse", [this] { exec("UPDATE warehouses SET is_transactional = 0 WHERE 1"); },
         "Selecciona un almacén autorizado; no hay un almacén predeterminado inequívoco."},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind->label) + " " + c.label);
      c.arrange();
      // With no rows to test, only checks made ahead of the row loop can give these sentences.
      EXPECT_EQ(refused(kind->import, items({})), c.sentence);
      // The session is renewed before the rights are granted again, since some cases sign in with
      // company 0 or user 0.
      sign_in();
      grant({"payment_sales_view", "payment_purchases_view"});
      exec("UPDATE warehouses SET is_transactional = 1 WHERE 1");
    }
    // Once everything is restored the same empty list succeeds with zero counts, which shows that
    // the refusals came from the arranged state.
    EXPECT_EQ(ok(kind->import, items({})).dump(), R"({"created":0,"skipped":0,"errors":[],"error_rows":[]})");
  }
}

TEST_F(PendingAccountsTest, AnImportTestsEachRowAndRefusesDocumentsAlreadyRecorded) {
  // A point-of-sale sale and a purchase already carry "POS-1"; another
  // company's and a deleted one's documents are free.
  store_sale({.local_id = "venta-pos", .remote_ref = "POS-1"});
  // These rows are stored for both kinds before the loop, so a document is free or taken in the
  // same way in either table.
  store_sale({.local_id = "venta-otra", .empresa_id = 2, .remote_ref = "OTRA"});
  store_sale({.local_id = "venta-baja", .remote_ref = "BAJA", .deleted_at = "x"});
  store_purchase({.local_id = "compra-pos", .invoice_number = "POS-1"});
  store_purchase({.local_id = "compra-otra", .invoice_number = "OTRA", .empresa_id = 2});
  store_purchase({.local_id = "compra-baja", .invoice_number = "BAJA", .deleted_at = "x"});
  for (const DebtKind* kind : {&kReceivable, &kPayable}) {
    SCOPED_TRACE(kind->label);
    const std::string party = kind == &kReceivable ? "cliente" : "proveedor";
    // The table already holds the rows stored above, so the created debts are measured as a
    // difference.
    const std::int64_t debts = count(kind->table);
    // Rows 2, 6, 7, 9 and 10 are created. Row 1 is wrong in three ways but reports the blank name
    // alone, so that test comes first and a row gives one error. Row 5 repeats row 2's document,
    // which was trimmed to "D-2", so rows of the same list count as already recorded.
    const json::Json answer = ok(kind->import, items({
        {{kind->name_key, "  "}, {"amount", 0}, {"document", "POS-1"}},
        {{kind->name_key, "Ana"}, {"amount", 10}, {"document", " D-2 "}},
        {{kind->name_key, "Ana"}, {"amount", -3}},
        {{kind->name_key, "Ana"}, {"document", "D-4"}},
        {{kind->name_key, "Ana"}, {"amount", 10}, {"document", "D-2"}},
        {{kind->name_key, "Ana"}, {"amount", 10}, {"document", "  "}},
        {{kind->name_key, "Ana"}, {"amount", 10}},
        {{kind->name_key, "Ana"}, {"amount", 10}, {"document", "POS-1"}},
        {{kind->name_key, "Ana"}, {"amount", 10}, {"document", "OTRA"}},
        {{kind->name_key, "Ana"}, {"amount", 10}, {"document", "BAJA"}},
    }));
    // Row numbers start at 1, and a missing amount gives the same message as a negative one.
    EXPECT_EQ(answer.dump(), R"({"created":5,"skipped":5,"errors":["Fila 1: )" + party +
                                 R"( vacío.","Fila 3: monto inválido.","Fila 4: monto inválido.",)"
                                 R"("Fila 5: documento 'D-2' ya existe (omitido).",)"
                                 R"("Fila 8: documento 'POS-1' ya existe (omitido)."],"error_rows":[]})");
    EXPECT_EQ(count(kind->table) - debts, 5);
    EXPECT_EQ(count(kind->table, std::string(kind->document_column) + " = 'D-2'"), 1);
    // The blank document of row 6 and the absent one of row 7 are both stored as NULL, and neither
    // counts as a duplicate.
    EXPECT_EQ(count(kind->table, std::string(kind->document_column) + " IS NULL"), 2);
    // One party for the whole list, found by name after the first row made it.
    EXPECT_EQ(count(kind->party_table, "name = 'Ana'"), 1);
  }
}

TEST_F(PendingAccountsTest, OneDebtAtATimeMakesNoDuplicateCheck) {
  for (const DebtKind* kind : {&kReceivable, &kPayable}) {
    SCOPED_TRACE(kind->label);
    const json::Json request{{kind->name_key, "Ana"}, {"amount", 5}, {"document", "REP"}};
    // The import would skip the second request; here both succeed and give different ids.
    EXPECT_NE(create(*kind, request), create(*kind, request));
    EXPECT_EQ(count(kind->table, std::string(kind->document_column) + " = 'REP'"), 2);
  }
}

TEST_F(PendingAccountsTest, ANewPartyTakesItsIdentificationKindFromTheDniLength) {
  // Ten characters give 05, thirteen give 04, none gives 07 and other lengths give 06. A kind that
  // is sent wins once trimmed, even "xyz", and a blank one falls back to the length.
  const struct {
    json::Json dni;  // null: not sent
    json::Json dni_kind;
    const char* stored;
  } cases[] = {
      {"0912345678", nullptr, "'0912345678'|'05'"},
      {" 0912345678001 ", nullptr, "'0912345678001'|'04'"},
      {"   ", nullptr, "NULL|'07'"},
      {nullptr, nullptr, "NULL|'07'"},
      {"A1234567", nullptr, "'A1234567'|'06'"},
      {"0912345678", " 06 ", "'0912345678'|'06'"},
      {nullptr, " xyz ", "NULL|'xyz'"},
      {"09123456789", "  ", "'09123456789'|'06'"},
  };
  int n = 0;
  for (const DebtKind* kind : {&kReceivable, &kPayable}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind->label) + " " + c.dni.dump() + " " + c.dni_kind.dump());
      // A fresh name each time, so that every row creates its party.
      json::Json request{{kind->name_key, "Parte " + std::to_string(++n)}, {"amount", 1}};
      if (!c.dni.is_null()) request["dni"] = c.dni;
      if (!c.dni_kind.is_null()) request["dniKind"] = c.dni_kind;
      const std::string party = party_of(*kind, create(*kind, request));
      // Cuts out what lies between the first and the last bar: "Parte 1|'0912345678'|'05'|NULL"
      // leaves "'0912345678'|'05'".
      EXPECT_EQ(party.substr(party.find('|') + 1, party.rfind('|') - party.find('|') - 1), c.stored);
      // A fresh name is not enough, as parties are found by dni first. Without this the sixth case
      // would reuse the client of the first and read its 05 instead of 06.
      exec(std::string("DELETE FROM ") + kind->party_table);
    }
  }
}

TEST_F(PendingAccountsTest, ExistingClientsAreFoundByDniThenByNameDeletedOnesToo) {
  add_client("cli-ana", 41, "ana lópez", "0911111111");
  add_client("cli-baja", 42, "Dado de baja", "0922222222");
  // Marked as deleted after it is added: a deleted client must still be found by its dni.
  exec("UPDATE clients_local SET deleted_at = 'x' WHERE local_id = 'cli-baja'");
  add_client("cli-otra", 43, "Otra Empresa", "0933333333");
  // Moved to company 2, so the same name and dni must not be found from company 1.
  exec("UPDATE clients_local SET empresa_id = 2 WHERE local_id = 'cli-otra'");
  const std::int64_t clients = count("clients_local");
  // The dni wins over the name, and an unknown dni falls back to the name. Names match without
  // regard to case for plain letters alone: "ANA LóPEZ" finds "ana lópez", but "ANA LÓPEZ" does
  // not. A local id that is sent skips the search, so "nadie" is kept with client_id 0 although
  // the dni belongs to a client.
  const struct {
    json::Json request;
    const char* client;  // client_id|client_local_id; "new" for a created one
  } cases[] = {
      {{{"dni", " 0911111111 "}, {"clientName", "Otro nombre"}, {"phone", "1"}}, "41|cli-ana"},
      {{{"clientName", "ANA LóPEZ"}}, "41|cli-ana"},
      {{{"clientName", "ANA LóPEZ"}, {"dni", "0999999999"}}, "41|cli-ana"},
      {{{"clientName", "Cualquiera"}, {"dni", "0922222222"}}, "42|cli-baja"},
      {{{"clientName", "ANA LÓPEZ"}}, "new"},
      {{{"clientName", "Otra Empresa"}, {"dni", "0933333333"}}, "new"},
      {{{"clientName", "Ana"}, {"clientLocalId", " cli-ana "}}, "41|cli-ana"},
      {{{"clientName", "Ana"}, {"clientLocalId", "nadie"}, {"dni", "0911111111"}}, "0|nadie"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    json::Json request = c.request;
    request["amount"] = 1;
    const std::string sale = create(kReceivable, request);
    const std::string client = text_of("SELECT client_id || '|' || client_local_id FROM sales WHERE local_id = '" +
                                       sale + "'");
    if (std::string(c.client) == "new") {
      // A new client's local id cannot be known beforehand, so only its client_id of 0 is
      // compared.
      EXPECT_EQ(client.substr(0, 2), "0|");
    } else {
      EXPECT_EQ(client, c.client);
    }
  }
  // Two new clients; the found ones keep what they had.
  EXPECT_EQ(count("clients_local") - clients, 2);
  // The first case found this client and sent another name and a phone; neither may overwrite the
  // stored ones.
  EXPECT_EQ(text_of("SELECT name || '|' || dni || '|' || quote(phone) FROM clients_local WHERE local_id = 'cli-ana'"),
            "ana lópez|0911111111|NULL");
}

TEST_F(PendingAccountsTest, ExistingSuppliersAreFoundByDniThenByNameLiveOnesOnly) {
  store_supplier({.local_id = "sup-ana", .name = "ana lópez", .dni = "0911111111"});
  // Unlike a client, a deleted supplier is not reused: its dni is passed over, and the search goes
  // on by name among the live ones.
  store_supplier({.local_id = "sup-baja", .name = "Dado de baja", .dni = "0922222222", .deleted_at = "x"});
  store_supplier({.local_id = "sup-vivo", .name = "Vivo", .dni = "0944444444"});
  const std::int64_t suppliers = count("suppliers_local");
  // "vivo" with the deleted supplier's dni ends at sup-vivo by name, while "Dado de baja" matches
  // no live row and is created again. A local id that is sent is stored, trimmed, even with no
  // supplier behind it.
  const struct {
    json::Json request;
    const char* supplier;  // "new" for a created one
  } cases[] = {
      {{{"dni", "0911111111"}, {"supplierName", "Otro nombre"}}, "sup-ana"},
      {{{"supplierName", "ANA LóPEZ"}, {"dni", "0999999999"}}, "sup-ana"},
      {{{"supplierName", "vivo"}, {"dni", "0922222222"}}, "sup-vivo"},
      {{{"supplierName", "Dado de baja"}, {"dni", "0922222222"}}, "new"},
      {{{"supplierName", "ANA LÓPEZ"}}, "new"},
      {{{"supplierName", "X"}, {"supplierLocalId", " sin-fila "}}, "sin-fila"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    json::Json request = c.request;
    request["amount"] = 1;
    const std::string purchase = create(kPayable, request);
    const std::string supplier =
        text_of("SELECT supplier_local_id FROM purchases_local WHERE local_id = '" + purchase + "'");
    if (std::string(c.supplier) == "new") {
      // Finding one live row with this id shows that the purchase points to the new supplier and
      // not to the deleted one.
      EXPECT_EQ(count("suppliers_local", "local_id = '" + supplier + "' AND deleted_at IS NULL"), 1);
      EXPECT_EQ(supplier.size(), 36u);
    } else {
      EXPECT_EQ(supplier, c.supplier);
    }
  }
  // The two cases marked "new" and no others; "sin-fila" adds no supplier.
  EXPECT_EQ(count("suppliers_local") - suppliers, 2);
}

TEST_F(PendingAccountsTest, PhoneIsStoredAsSentOnANewParty) {
  const struct {
    // A null phone is accepted as none, so the table needs a separate mark for a key that is not
    // sent.
    json::Json phone;  // null: sent as null; "absent": not sent
    const char* stored;
  } cases[] = {
      {" 099 123 ", "' 099 123 '"},
      {"", "''"},
      {nullptr, "NULL"},
      {"absent", "NULL"},
  };
  int n = 0;
  for (const DebtKind* kind : {&kReceivable, &kPayable}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind->label) + " " + c.phone.dump());
      // The counter runs on across both kinds and gives each case its own name, since a party that
      // is found keeps its old phone.
      json::Json request{{kind->name_key, "Tel " + std::to_string(++n)}, {"amount", 1}};
      if (c.phone != "absent") request["phone"] = c.phone;
      const std::string party = party_of(*kind, create(*kind, request));
      // The phone is the last field of the line, so it starts after the last bar.
      EXPECT_EQ(party.substr(party.rfind('|') + 1), c.stored);
    }
  }
}

TEST_F(PendingAccountsTest, AFailingDebtWriteLeavesNoNewPartyBehind) {
  // RAISE(ABORT) undoes the failing insert but leaves the transaction open, so a party written
  // earlier goes away only if the command rolls it back. The WHEN clause limits the failure to one
  // document, which lets the other rows of the import through.
  exec("CREATE TRIGGER refuse_pending_sale BEFORE INSERT ON sales WHEN new.remote_ref = 'FALLA' "
       "BEGIN SELECT RAISE(ABORT, 'venta rechazada'); END");
  exec("CREATE TRIGGER refuse_pending_purchase BEFORE INSERT ON purchases_local WHEN new.invoice_number = 'FALLA' "
       "BEGIN SELECT RAISE(ABORT, 'compra rechazada'); END");
  const struct {
    const DebtKind* kind;
    const char* message;
  } cases[] = {
      {&kReceivable, "Error creando cuenta por cobrar: venta rechazada"},
      {&kPayable, "Error creando cuenta por pagar: compra rechazada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind->label);
    // Taken anew for each kind, because the import of the previous round leaves rows behind.
    const std::string before = debt_tables();
    EXPECT_EQ(refused(c.kind->create,
                      {{"request", {{c.kind->name_key, "Fantasma"}, {"amount", 5}, {"document", "FALLA"}}}}),
              c.message);
    EXPECT_EQ(debt_tables(), before);

    // The failing row sits between two good ones, to show that undoing it neither removes the row
    // before nor stops the row after.
    const json::Json answer = ok(c.kind->import, items({
        {{c.kind->name_key, "Antes"}, {"amount", 1}, {"document", "A"}},
        {{c.kind->name_key, "Fantasma"}, {"amount", 5}, {"document", "FALLA"}},
        {{c.kind->name_key, "Después"}, {"amount", 1}, {"document", "B"}},
    }));
    // The row's error is the sentence of the single command, with the row number before it and a
    // full stop after.
    EXPECT_EQ(answer.dump(), std::string(R"({"created":2,"skipped":1,"errors":["Fila 2: )") + c.message +
                                 R"(."],"error_rows":[]})");
    EXPECT_EQ(count(c.kind->party_table, "name = 'Fantasma'"), 0);
    EXPECT_EQ(count(c.kind->party_table, "name IN ('Antes', 'Después')"), 2);
    EXPECT_EQ(count(c.kind->table, std::string(c.kind->document_column) + " IN ('A', 'B')"), 2);
  }
}

TEST_F(PendingAccountsTest, AFailingNewPartyIsTheRowsError) {
  // Here the party's own insert fails, a step before the debt, and the error must name that step.
  refuse_inserts_into("clients_local");
  refuse_inserts_into("suppliers_local");
  EXPECT_EQ(refused("create_manual_receivable", {{"request", {{"clientName", "Nuevo"}, {"amount", 1}}}}),
            "Error creando cliente: escritura rechazada");
  // The import still answers successfully; the failure appears only as a skipped row with its
  // reason.
  EXPECT_EQ(ok("bulk_import_payables", items({{{"supplierName", "Nuevo"}, {"amount", 1}}})).dump(),
            R"({"created":0,"skipped":1,"errors":["Fila 1: Error creando proveedor: escritura rechazada."],)"
            R"("error_rows":[]})");
  EXPECT_EQ(count("sales") + count("purchases_local"), 0);
}

// An event goes out with the given device id or this desktop's stored one;
// without either it is not written, never with an id made up for it.
TEST_F(PendingAccountsTest, TheEventDeviceIdIsTheGivenOneElseTheStoredOne) {
  // The lock ends with each call, so the statements between the calls run after it has been
  // released.
  auto device_id = [this](const std::optional<std::string>& given) {
    auto g = database().lock();
    return pending_accounts::resolve_event_device_id(g.conn(), given);
  };
  // A given id comes back with its spaces untouched.
  EXPECT_EQ(device_id(std::string(" terminal-3 ")).value(), " terminal-3 ");
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  // With nothing given and nothing stored, a new id is created and saved, so that later events can
  // carry the same one.
  const auto created = device_id(std::nullopt);
  // Stops the test on failure, since the value is read right after.
  ASSERT_TRUE(created.ok()) << created.error().message;
  EXPECT_FALSE(created->empty());
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'device_id'"), *created);
  // A blank id counts as none given, and the stored one is returned without creating another.
  EXPECT_EQ(device_id(std::string("  ")).value(), *created);
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  // With the insert refused a new id cannot be saved, so the call must fail and not hand out one
  // that no later call would find.
  exec("CREATE TRIGGER refuse_device_id BEFORE INSERT ON app_meta BEGIN SELECT RAISE(ABORT, 'no'); END");
  const auto refused = device_id(std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Error guardando el identificador del dispositivo: no");
  EXPECT_EQ(count("app_meta", "key = 'device_id'"), 0);
}

}  // namespace
}  // namespace mq::testing
