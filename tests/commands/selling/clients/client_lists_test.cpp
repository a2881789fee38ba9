// The client list, the two quick searches and the detail through the command
// road; the word clause they share.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/selling/clients/clients.hpp"
#include "commands/selling/clients/clients_fixture.hpp"
#include "commands/selling/clients/operations.hpp"

namespace mq {
namespace {

using json::Json;

// The clause builder is tested alone first, for its SQL text and parameters; the other tests store
// clients and send the same searches to get_clients, search_clients and fetch_clients, which must
// agree on matches and order. get_clients adds paging and a total, while the two quick searches
// stop at a fixed number of rows. get_client_detail looks up one client by local id and ignores
// the filters the lists apply.
TEST(ClientWordSearch, BuildsOneGroupPerWord) {
  struct Case {
    const char* label;
    const char* search;
    const char* condition;
    std::vector<std::string> params;
  };
  // Each word gives one OR group over the columns and one parameter per column, so two words over
  // three columns bind six values, word by word. Percent and underscore stay active as LIKE
  // wildcards. The literal before 099 is split because a hex escape would otherwise swallow those
  // digits.
  const Case cases[] = {
      {"empty", "", "1=1", {}},
      {"blanks, tab and no-break space", " \t\xC2\xA0 ", "1=1", {}},
      {"one word", "ana", "(name LIKE ? OR dni LIKE ? OR phone LIKE ?)", {"%ana%", "%ana%", "%ana%"}},
      {"two words split by an ideographic space", "ana\xE3\x80\x80" "099",
       "(name LIKE ? OR dni LIKE ? OR phone LIKE ?) AND (name LIKE ? OR dni LIKE ? OR phone LIKE ?)",
       {"%ana%", "%ana%", "%ana%", "%099%", "%099%", "%099%"}},
      {"wildcards kept", "5%_", "(name LIKE ? OR dni LIKE ? OR phone LIKE ?)", {"%5%_%", "%5%_%", "%5%_%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto [condition, params] = clients::build_word_search_clause({"name", "dni", "phone"}, c.search);
    EXPECT_EQ(condition, c.condition);
    EXPECT_EQ(params, c.params);
  }
}

class ClientListsTest : public testing::ClientsFixture {
 protected:
  // The names the command answers, in order.
  std::string names(const Json& rows) {
    // No rows give an empty string, which the cases without a match compare with.
    std::string out;
    for (const auto& row : rows) out += (out.empty() ? "" : ",") + row["name"].get<std::string>();
    return out;
  }
  // The deleted client is also called Ana, so a list that forgot to filter deletions would show
  // her in the searches for that name.
  void seed_search_clients() {
    add_client("c-ana", "Ana Pérez", std::string(kCedula), "05", 11, std::string("0991234567"));
    add_client("c-ana2", "ana lópez", std::string(kRuc), std::nullopt, std::nullopt, std::string("022345678"));
    add_client("c-bob", "Bob", std::string(kPassport), "06", 12, std::string("0990000000"));
    add_client("c-eli", "ÉLIDA", std::nullopt, std::nullopt, 13);
    add_client("c-pct", "Cien 100% Real", std::nullopt, std::nullopt, 14);
    add_client("c-gone", "Ana Borrada", std::string(kCedula2), "05", 15, std::nullopt, std::string("2025-01-01"));
  }
};

TEST_F(ClientListsTest, SearchesMatchEveryWordInSomeColumn) {
  seed_search_clients();
  struct Case {
    const char* label;
    const char* search;
    const char* names;
  };
  // Byte order puts capitals before small letters and the accented É last. For 'ana 099' the first
  // word matches the name and the second the phone 0991234567; the other Ana has no 099 in any
  // column and drops out. LIKE folds ASCII letters alone, so é and É stay different.
  const Case cases[] = {
      {"blank lists every active client by byte order", "  ", "Ana Pérez,Bob,Cien 100% Real,ana lópez,ÉLIDA"},
      {"words in different columns", "ana 099", "Ana Pérez"},
      {"ASCII letters fold", "ANA", "Ana Pérez,ana lópez"},
      {"accented capitals do not fold", "élida", ""},
      {"the same accented capital matches", "ÉLIDA", "ÉLIDA"},
      {"underscore is any one character", "B_b", "Bob"},
      {"percent is any run", "C%Real", "Cien 100% Real"},
      {"identification", "0011674", "ana lópez"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // get_clients wraps its rows in an object under clients, while the quick searches answer the
    // bare array. The argument is called query in search_clients and search in the other two.
    EXPECT_EQ(names(ok("get_clients", {{"search", c.search}, {"page", 1}, {"perPage", 50}})["clients"]), c.names);
    EXPECT_EQ(names(ok("search_clients", {{"query", c.search}})), c.names);
    EXPECT_EQ(names(ok("fetch_clients", {{"search", c.search}})), c.names);
  }
}

TEST_F(ClientListsTest, RowsCarryTheirColumnsAndIdZeroWithoutRemoteId) {
  seed_search_clients();
  // The raw text is compared, so key order and explicit nulls are part of the check. With id at 0
  // for a client that has no remote id, local_id is what tells such rows apart.
  const std::string expected =
      "[{\"id\":0,\"local_id\":\"c-ana2\",\"name\":\"ana lópez\",\"code\":null,\"email\":null,"
      "\"phone\":\"022345678\",\"dni\":\"1790011674001\",\"dni_kind\":null,\"adresse\":\"Calle 1\"}]";
  EXPECT_EQ(call("search_clients", {{"query", "lópez"}}).json, expected);
  EXPECT_EQ(call("fetch_clients", {{"search", "lópez"}}).json, expected);
  EXPECT_EQ(call("get_clients", {{"search", "lópez"}, {"page", 1}, {"perPage", 10}}).json,
            "{\"clients\":" + expected + ",\"total\":1,\"page\":1,\"per_page\":10}");
}

TEST_F(ClientListsTest, PagingBounds) {
  for (int i = 0; i < 5; ++i) add_client(fmt::format("p{}", i), fmt::format("Cliente {}", i));
  struct Case {
    const char* label;
    std::int64_t page;
    std::int64_t per_page;
    const char* names;
    int served_page;
    int served_size;
  };
  // The size is held between 1 and 100000 and the page is at least 1, and the answer reports the
  // values served, not those asked for. Page 3 of size 2 skips 4 rows and shows Cliente 4. The
  // largest case skips 2147483646 * 100000 rows, far beyond 32 bits, so the offset needs 64-bit
  // arithmetic.
  const Case cases[] = {
      {"size 0 gives 1", 1, 0, "Cliente 0", 1, 1},
      {"negative size gives 1", 2, -5, "Cliente 1", 2, 1},
      {"size above the cap", 1, 250000, "Cliente 0,Cliente 1,Cliente 2,Cliente 3,Cliente 4", 1, 100000},
      {"page 0 serves page 1", 0, 2, "Cliente 0,Cliente 1", 1, 2},
      {"negative page serves page 1", -3, 2, "Cliente 0,Cliente 1", 1, 2},
      {"last page", 3, 2, "Cliente 4", 3, 2},
      {"past the last", 4, 2, "", 4, 2},
      {"largest page and size without overflow", 2147483647, 250000, "", 2147483647, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json page = ok("get_clients", {{"search", ""}, {"page", c.page}, {"perPage", c.per_page}});
    EXPECT_EQ(names(page["clients"]), c.names);
    // The total counts all matches, even on a page past the last one.
    EXPECT_EQ(page["total"], 5);
    EXPECT_EQ(page["page"], c.served_page);
    EXPECT_EQ(page["per_page"], c.served_size);
  }
}

TEST_F(ClientListsTest, QuickSearchesStopAtThirty) {
  // Names run against insertion order: m00 is Match 44 and m44 is Match 00. Rows 00 to 29 come out
  // only if sorting happens before the cut.
  for (int i = 0; i < 45; ++i) add_client(fmt::format("m{:02}", i), fmt::format("Match {:02}", 44 - i));
  for (const char* command : {"search_clients", "fetch_clients"}) {
    SCOPED_TRACE(command);
    const Json rows = ok(command, {{command == std::string("fetch_clients") ? "search" : "query", "match"}});
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows.front()["name"], "Match 00");
    EXPECT_EQ(rows.back()["name"], "Match 29");
  }
  // The same search through the paged list returns all 45, so the limit of thirty belongs to the
  // quick searches.
  EXPECT_EQ(ok("get_clients", {{"search", "match"}, {"page", 1}, {"perPage", 100}})["clients"].size(), 45u);
}

TEST_F(ClientListsTest, DetailShowsAnyClientByLocalId) {
  seed_search_clients();
  add_client("c-other", "Otra Empresa", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2);
  struct Case {
    const char* label;
    const char* local_id;
    std::string answer;
  };
  // Here a missing remote id is shown as null, unlike the 0 in the lists. Neither the deletion nor
  // the other company hides the client.
  const Case cases[] = {
      {"soft-deleted", "c-gone",
       "{\"local_id\":\"c-gone\",\"remote_id\":15,\"name\":\"Ana Borrada\",\"dni\":\"0912345675\",\"dni_kind\":"
       "\"05\",\"phone\":null,\"email\":null,\"adresse\":\"Calle 1\"}"},
      {"another company, no remote id", "c-other",
       "{\"local_id\":\"c-other\",\"remote_id\":null,\"name\":\"Otra Empresa\",\"dni\":null,\"dni_kind\":null,"
       "\"phone\":null,\"email\":null,\"adresse\":\"Calle 1\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(call("get_client_detail", {{"localId", c.local_id}}).json, c.answer);
  }
  EXPECT_EQ(refused("get_client_detail", {{"localId", "nadie"}}), "Cliente no encontrado");
  // The deleted client is in no list.
  EXPECT_EQ(ok("search_clients", {{"query", "Borrada"}}), Json::array());
  EXPECT_EQ(ok("fetch_clients", {{"search", "Borrada"}}), Json::array());
  EXPECT_EQ(ok("get_clients", {{"search", "Borrada"}, {"page", 1}, {"perPage", 10}})["total"], 0);
}

TEST_F(ClientListsTest, AFailedListReadIsTheCommandsError) {
  seed_search_clients();
  fail_reads_of("clients_local", "adresse");
  // The first element spells out the pair type, from which the element type of the list is
  // deduced; the others are bare braces and convert to it.
  for (const auto& [command, args] : {std::pair<const char*, Json>{"search_clients", {{"query", "ana"}}},
                                      {"fetch_clients", {{"search", "ana"}}},
                                      {"get_clients", {{"search", "ana"}, {"page", 1}, {"perPage", 5}}}}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(refused(command, args).starts_with("Error: ")) << refused(command, args);
  }
}

}  // namespace
}  // namespace mq
