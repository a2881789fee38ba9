// The supplier book through the command road: refusals, what is stored, the
// search with its wildcards and byte order, page bounds and companies.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "commands/accounts/purchases/purchase_fixture.hpp"
#include "support/failing_statement.hpp"

namespace mq::testing {
namespace {

// Creates, updates, lists and searches suppliers through the commands and checks both the answers
// and the stored rows. Some rows are put in directly, because deleted suppliers and those of
// another company serve as counterexamples the commands must not touch or show. Tests of refused
// or failing writes dump the table before and after and expect no difference. Names are collected
// in the order answered, so the list comparisons check sorting too.
class SupplierBookTest : public PurchaseFixture {
 protected:
  std::vector<std::string> supplier_names(const json::Json& list) {
    std::vector<std::string> names;
    for (const auto& s : list) names.push_back(s["name"].get<std::string>());
    return names;
  }
  // Create and update take their fields under a "request" key, while the list and search commands
  // take their arguments at the top level.
  json::Json supplier_request(json::Json body) { return json::Json{{"request", std::move(body)}}; }
};

// Covers which check comes first. A blank name is refused before the session is looked at, and
// also before the supplier is looked up, as the update of another company's supplier with a blank
// name shows.
TEST_F(SupplierBookTest, RefusesWithItsSentencesAndWritesNothing) {
  store_supplier({.local_id = "sup-otra", .name = "Otra", .empresa_id = 2});
  store_supplier({.local_id = "sup-baja", .name = "Baja", .deleted_at = "2025-01-01T00:00:00+00:00"});
  struct Case {
    const char* label;
    bool signed_in;
    const char* command;
    json::Json request;
    std::string sentence;
  };
  // The ideographic space U+3000 counts as blank, so trimming goes beyond ASCII. Without a session
  // the two commands differ: create says there is no session, while update answers that the
  // supplier is not found.
  const Case cases[] = {
      {"blank name on create", true, "create_supplier", {{"name", " \t\u3000"}}, "El nombre del proveedor es requerido"},
      {"blank name before the session", false, "create_supplier", {{"name", "  "}},
       "El nombre del proveedor es requerido"},
      {"no session on create", false, "create_supplier", {{"name", "Nuevo"}}, "Sin sesion activa"},
      {"blank name on update", true, "update_supplier", {{"local_id", "sup-otra"}, {"name", " "}},
       "El nombre del proveedor es requerido"},
      {"another company's supplier", true, "update_supplier", {{"local_id", "sup-otra"}, {"name", "X"}},
       "Proveedor no encontrado"},
      {"a deleted supplier", true, "update_supplier", {{"local_id", "sup-baja"}, {"name", "X"}},
       "Proveedor no encontrado"},
      {"an unknown supplier", true, "update_supplier", {{"local_id", "nadie"}, {"name", "X"}},
       "Proveedor no encontrado"},
      {"no session on update", false, "update_supplier", {{"local_id", "sup-baja"}, {"name", "X"}},
       "Proveedor no encontrado"},
  };
  const std::string before = dump({"suppliers_local"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The session is set for every case, in both directions, so no case depends on the one before
    // it.
    if (c.signed_in) {
      sign_in();
    } else {
      sign_out();
    }
    EXPECT_EQ(refused(c.command, supplier_request(c.request)), c.sentence);
    EXPECT_EQ(dump({"suppliers_local"}), before);
  }
}

TEST_F(SupplierBookTest, CreationStoresTheTrimmedNameAndTheOtherTextsAsSent) {
  const json::Json bare = ok("create_supplier", supplier_request({{"name", "  Distribuidora Abc \n"}}));
  EXPECT_EQ(bare["name"], "Distribuidora Abc");
  EXPECT_TRUE(bare["remote_id"].is_null());
  // Fields that were not sent are answered as null and not as empty texts.
  for (const char* key : {"dni", "dni_kind", "phone", "email", "adresse", "city"}) EXPECT_TRUE(bare[key].is_null()) << key;
  const std::string id = bare["local_id"].get<std::string>();
  EXPECT_EQ(text_of("SELECT name || '|' || sync_status || '|' || updated_at || '|' || empresa_id FROM suppliers_local "
                    "WHERE local_id = '" + id + "'"),
            std::string("Distribuidora Abc|local|") + kNowText + "|1");

  const json::Json full = ok("create_supplier", supplier_request({{"name", "Abc"}, {"dni", "1790012345001"},
                                                                   {"dni_kind", "04"}, {"phone", " 099"},
                                                                   {"email", ""}, {"adresse", "Av. 1"},
                                                                   {"city", nullptr}}));
  // Only the name is trimmed: the phone keeps its leading space, and an empty email stays an empty
  // text, distinct from the null city.
  EXPECT_EQ(full["phone"], " 099");
  EXPECT_EQ(full["email"], "");
  EXPECT_TRUE(full["city"].is_null());
  const std::string full_id = full["local_id"].get<std::string>();
  // quote() shows an empty text as '' and a null as NULL. It also keeps the result readable, since
  // joining a bare null with || would make the whole text null.
  EXPECT_EQ(text_of("SELECT phone || '|' || quote(email) || '|' || quote(city) FROM suppliers_local WHERE local_id = '" +
                    full_id + "'"),
            " 099|''|NULL");
  // Neither name nor identification is unique.
  const json::Json twin = ok("create_supplier", supplier_request({{"name", "Abc"}, {"dni", "1790012345001"}}));
  EXPECT_NE(twin["local_id"], full["local_id"]);
  EXPECT_EQ(count("suppliers_local", "dni = '1790012345001'"), 2);
}

// An update replaces the whole record: a field left out of the request is cleared and does not
// keep its old value.
TEST_F(SupplierBookTest, UpdateReplacesEveryValueAndAnswersTheStoredRow) {
  store_supplier({.local_id = "sup-1", .name = "Viejo", .dni = "0102030405", .remote_id = 44});
  // The email is a field of the request and must be cleared when missing from it. The code is not
  // part of the request and must survive.
  exec("UPDATE suppliers_local SET email = 'a@b.ec', code = 'C-1' WHERE local_id = 'sup-1'");
  const json::Json updated = ok("update_supplier", supplier_request({{"local_id", "sup-1"}, {"name", " Nuevo "},
                                                                      {"phone", "022"}}));
  // The remote id 44 stays although the request does not send it, and the former identification is
  // gone.
  EXPECT_EQ(updated.dump(), R"({"local_id":"sup-1","remote_id":44,"name":"Nuevo","dni":null,"dni_kind":null,)"
                            R"("phone":"022","email":null,"adresse":null,"city":null})");
  EXPECT_EQ(text_of("SELECT quote(email) || '|' || code || '|' || updated_at FROM suppliers_local WHERE local_id = "
                    "'sup-1'"),
            std::string("NULL|C-1|") + kNowText);
}

// The supplier is written first and then read back for the answer. When that reading fails the
// write must be undone, or the caller would see an error for a change that was kept.
TEST_F(SupplierBookTest, AnUpdateWhoseAnswerCannotBeReadChangesNothing) {
  store_supplier({.local_id = "sup-1", .name = "Viejo"});
  const std::string before = dump({"suppliers_local"});
  std::string error;
  {
    // The statement to fail is chosen by a piece of its SQL, so rewording that query in the
    // command means changing this text too. The inner block ends the fault before the table is
    // dumped.
    FailingStatement failing(database(), "FROM suppliers_local WHERE local_id = ?1");
    error = refused("update_supplier", supplier_request({{"local_id", "sup-1"}, {"name", "Nuevo"}}));
  }
  EXPECT_EQ(error, std::string("Error leyendo proveedor: ") + db::kWriteFaultMessage);
  EXPECT_EQ(dump({"suppliers_local"}), before);
}

TEST_F(SupplierBookTest, SearchKeepsWildcardsAndListsInByteOrder) {
  for (const auto& [id, name, dni] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"s1", "alfa", "0991"}, {"s2", "Zeta", "12ab34"}, {"s3", "ABC", "1"}, {"s4", "Cab", "2"},
           {"s5", "x_y", "3"}, {"s6", "xzy", "4"}, {"s7", "\u00d1and\u00fa", "5"}}) {
    store_supplier({.local_id = id, .name = name, .dni = dni});
  }
  // Has no identification, so it shows that a null there does not hide a supplier whose name
  // matches.
  store_supplier({.local_id = "s8", .name = "Sin dni"});
  // This supplier and the next contain "ABC" and would match the search "ab", so they would appear
  // if the company or the deletion mark were ignored.
  store_supplier({.local_id = "s9", .name = "ABC otra empresa", .empresa_id = 2});
  store_supplier({.local_id = "s10", .name = "ABC borrado", .deleted_at = "x"});
  struct Case {
    const char* search;
    std::vector<std::string> names;
  };
  // Byte order puts capitals before small letters, so "Zeta" precedes "alfa", and the name
  // starting with a non-ASCII letter comes last because its first UTF-8 byte is above all of
  // ASCII.
  const std::vector<std::string> all{"ABC", "Cab", "Sin dni", "Zeta", "alfa", "x_y", "xzy", "\u00d1and\u00fa"};
  const Case cases[] = {
      {"", all},
      {"   ", all},
      {"%", all},
      {"ab", {"ABC", "Cab", "Zeta"}},  // Zeta by its identification
      {" x_y ", {"x_y", "xzy"}},       // "_" is any one character
      {"\u00f1", {}},                  // no case folding beyond ASCII
      {"\u00d1", {"\u00d1and\u00fa"}},
      {"099", {"alfa"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    EXPECT_EQ(supplier_names(ok("get_suppliers", {{"search", c.search}})), c.names);
    // Both commands must give the same names in the same order for the same text.
    EXPECT_EQ(supplier_names(ok("search_suppliers", {{"query", c.search}})), c.names);
  }
}

TEST_F(SupplierBookTest, PagesAreBoundedAndListOnlyTheCompany) {
  // Makes 60 suppliers, S00 to S59. The two digits make byte order agree with number order, so the
  // first name on a page tells how many rows were skipped.
  exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59) "
       "INSERT INTO suppliers_local (local_id, empresa_id, name, updated_at) "
       "SELECT 'p' || i, 1, printf('S%02d', i), 'x' FROM n");
  // "A otra" would sort before S00, so a leak from the other company would show up as the first
  // name.
  store_supplier({.local_id = "otra", .name = "A otra", .empresa_id = 2});
  struct Case {
    const char* label;
    json::Json args;
    std::size_t size;
    std::string first;
  };
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  // The rows skipped are (page - 1) x perPage: page 3 of 10 starts at S20, and page 2 of the
  // default 50 holds the last 10. Pages below 1 and a null page count as the first. The two huge
  // pages sit on either side of the 64-bit limit of that product, and both must give an empty
  // list, not an error or a wrapped offset that lists rows again.
  const Case cases[] = {
      {"no arguments: 50", json::Json::object(), 50, "S00"},
      {"perPage 0 gives 1", {{"perPage", 0}}, 1, "S00"},
      {"perPage 500 gives all 60 of at most 200", {{"perPage", 500}}, 60, "S00"},
      {"page 0", {{"page", 0}, {"perPage", 10}}, 10, "S00"},
      {"negative page", {{"page", -4}, {"perPage", 10}}, 10, "S00"},
      {"null page", {{"page", nullptr}, {"perPage", 10}}, 10, "S00"},
      {"page 3 skips 20", {{"page", 3}, {"perPage", 10}}, 10, "S20"},
      {"page 2 of 50", {{"page", 2}}, 10, "S50"},
      {"a page past the 64-bit offsets", {{"page", huge}, {"perPage", 200}}, 0, ""},
      {"the last page that fits", {{"page", huge / 200}, {"perPage", 200}}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto names = supplier_names(ok("get_suppliers", c.args));
    // Stops the test on a wrong size, so the first name is compared only for a page of the
    // expected length.
    ASSERT_EQ(names.size(), c.size);
    if (!names.empty()) EXPECT_EQ(names.front(), c.first);
  }
  // The search takes no page and stops at 25 of the 60 matches.
  EXPECT_EQ(ok("search_suppliers", {{"query", ""}}).size(), 25u);
  // A fractional page is refused and not rounded, and the sentence has to name the argument.
  EXPECT_NE(refused("get_suppliers", {{"page", 1.5}}).find("page"), std::string::npos);
  sign_out();
  // Without a session both commands answer an empty list and raise no error, unlike creating a
  // supplier.
  EXPECT_EQ(ok("get_suppliers").size(), 0u);
  EXPECT_EQ(ok("search_suppliers", {{"query", ""}}).size(), 0u);
}

}  // namespace
}  // namespace mq::testing
