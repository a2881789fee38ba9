// The product delta cursor, the stored checkpoint and the checks a delta page
// passes before anything of it is applied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/sync/pull_sync/operations.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"

namespace mq::testing {
namespace {

// Cursor and page tests build a valid text or answer from the defaults below, change one thing,
// and compare the outcome, flattened to a string, with the expected sentence. The scope travels
// inside the cursor, while the context is stored beside it in a checkpoint. They use different
// letters so that one taken for the other would show.
const std::string kDeltaScope(64, 'a');
const std::string kDeltaContext(64, 'c');

// The defaults make a cursor that company 7 accepts, so a test changes just the field it is about.
// The members v and from are JSON values because tests need a fraction and a null there, which the
// C++ types of the others could not hold.
struct CursorParts {
  json::Json v = 2;
  std::string kind = "product-delta";
  std::int64_t empresa_id = 7;
  std::string scope = kDeltaScope;
  json::Json from = "2026-03-01T00:00:00Z";
  std::string until = "2026-03-02T00:00:00Z";
  std::int64_t after_id = 9;
};

std::string delta_cursor(const CursorParts& p) {
  json::Json cursor = json::Json::object();
  cursor["v"] = p.v;
  cursor["kind"] = p.kind;
  cursor["empresa_id"] = p.empresa_id;
  cursor["scope"] = p.scope;
  cursor["from"] = p.from;
  cursor["until"] = p.until;
  cursor["after_id"] = p.after_id;
  return cursor.dump();
}

// The cursor text padded by a member the record skips to exactly `size` bytes.
std::string cursor_of_size(std::size_t size) {
  // Drops the closing brace, adds an empty pad member, and inserts the filler two characters from
  // the end, which is between the pad's quotes. The size asked for must be at least that of the
  // text with the empty pad, as the subtraction is unsigned and would wrap.
  std::string text = delta_cursor({});
  text.pop_back();
  text += ",\"pad\":\"\"}";
  text.insert(text.size() - 2, size - text.size(), 'x');
  return text;
}

// Reads the cursor as company 7 and shows the position plus whether the window has a start: "from"
// when it does, "open" when it was null.
std::string cursor_outcome(std::string_view text) {
  const auto parsed = pull_sync::parse_pull_cursor(text, 7);
  if (!parsed.ok()) return parsed.error().message;
  return "ok after " + std::to_string(parsed.value().after_id) + (parsed.value().from ? " from" : " open");
}

TEST(ProductDeltaCursorTest, EachCursorIsReadOrRefusedWithItsSentence) {
  const std::string incompatible = "Cursor de productos incompatible o de otra empresa.";
  CursorParts no_from;
  no_from.from = nullptr;
  CursorParts fraction;
  // Equal to 2 in value, but written as 2.0 in the text; it is refused as invalid, not as
  // incompatible.
  fraction.v = 2.0;
  CursorParts zero_after;
  zero_after.after_id = 0;
  CursorParts upper;
  // Upper-case digits are accepted, so the refusals of the scopes below come from their length or
  // from a letter beyond f.
  upper.scope = std::string(64, 'F');
  CursorParts short_scope;
  short_scope.scope = std::string(63, 'a');
  CursorParts long_scope;
  long_scope.scope = std::string(65, 'a');
  CursorParts not_hex;
  not_hex.scope = std::string(63, 'a') + "g";
  CursorParts other_company;
  other_company.empresa_id = 8;
  CursorParts other_kind;
  other_kind.kind = "sales";
  CursorParts same_instant;
  // The same instant as until, the limit of what is accepted: an empty window passes, and one
  // second more, as in the next cursor, is inverted.
  same_instant.from = "2026-03-02T00:00:00Z";
  CursorParts inverted;
  inverted.from = "2026-03-02T00:00:01Z";
  CursorParts bad_until;
  bad_until.until = "2026-03-02";
  std::string missing_from = delta_cursor({});
  // Cuts the member along with its trailing comma, so that the rest is still valid JSON. Otherwise
  // the refusal would be for broken text and not for the missing member. Missing and null differ:
  // a null start is accepted as an open window.
  missing_from.erase(missing_from.find("\"from\""), std::string("\"from\":\"2026-03-01T00:00:00Z\",").size());

  // The two sizes sit on either side of the limit: 1024 bytes are read and 1025 are refused before
  // the content matters.
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"exactly 1024 bytes", cursor_of_size(1024), "ok after 9 from"},
      {"1025 bytes", cursor_of_size(1025), "Cursor de productos demasiado largo."},
      {"not JSON", "{\"v\":", "Cursor de productos inválido."},
      {"from missing", missing_from, "Cursor de productos incompleto."},
      {"from null", delta_cursor(no_from), "ok after 9 open"},
      {"v as a fraction", delta_cursor(fraction), "Cursor de productos inválido."},
      {"after_id 0", delta_cursor(zero_after), incompatible},
      {"upper-case scope", delta_cursor(upper), "ok after 9 from"},
      {"63 digits", delta_cursor(short_scope), incompatible},
      {"65 digits", delta_cursor(long_scope), incompatible},
      {"not hexadecimal", delta_cursor(not_hex), incompatible},
      {"another company", delta_cursor(other_company), incompatible},
      {"another kind", delta_cursor(other_kind), incompatible},
      {"until equal to from", delta_cursor(same_instant), "ok after 9 from"},
      {"from after until", delta_cursor(inverted), "Ventana de productos invertida."},
      {"until not a time", delta_cursor(bad_until), "Fecha inválida en la ventana de productos."},
  };
  for (const auto& c : cases) EXPECT_EQ(cursor_outcome(c.text), c.expected) << c.name;
}

TEST(ProductDeltaCursorTest, WindowInstantsCompareByInstantNotByText) {
  using Opt = std::optional<std::string>;
  // Midnight at -05:00 is 05:00 in Z, so different texts name one instant.
  EXPECT_TRUE(pull_sync::same_window_instant(Opt("2026-03-01T05:00:00Z"), Opt("2026-03-01T00:00:00-05:00")).value());
  // The clock digits agree, but the second is 10:00 in Z, five hours later.
  EXPECT_FALSE(pull_sync::same_window_instant(Opt("2026-03-01T05:00:00Z"), Opt("2026-03-01T05:00:00-05:00")).value());
  // Two absent starts are the same open window, while an absent one never equals a given one.
  EXPECT_TRUE(pull_sync::same_window_instant(Opt(), Opt()).value());
  EXPECT_FALSE(pull_sync::same_window_instant(Opt("2026-03-01T05:00:00Z"), Opt()).value());
  // A text that is no time yields an error, not false, so a caller must check the result before
  // using its value.
  EXPECT_EQ(pull_sync::same_window_instant(Opt("ayer"), Opt("2026-03-01T05:00:00Z")).error().message,
            "Fecha inválida en la ventana de productos.");
}

class ProductDeltaCheckpointTest : public PulledSectionFixture {
 protected:
  // Writes the raw text straight into app_meta, which lets a test store checkpoints that no
  // encoder would produce. The replace lets the cases follow one another on the same key.
  void store_pending(const std::string& value) {
    auto guard = database().lock();
    ASSERT_TRUE(db::execute(guard.conn(), "", "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,'x')",
                            std::string(pull_sync::kPendingProductPullKey), value)
                    .ok());
  }
  // Asks for the fixed context and company 7, and tells three outcomes apart: an error's message,
  // "none", or the stored cursor.
  std::string read_pending() {
    auto guard = database().lock();
    const auto pending = pull_sync::read_pending_product_pull(guard.conn(), kDeltaContext, 7);
    if (!pending.ok()) return pending.error().message;
    return pending.value() ? "pending " + pending.value()->cursor : "none";
  }
};

TEST_F(ProductDeltaCheckpointTest, OnlyTheCurrentContextsCheckpointIsReadAndChecked) {
  // Before anything is stored, the missing row means nothing is pending and is no error.
  EXPECT_EQ(read_pending(), "none");
  const std::string good = delta_cursor({});
  // Encodes through the real Pending record, so the good cases follow its stored form; the
  // malformed ones are written by hand.
  const auto pending_text = [](const std::string& context, const std::string& cursor) {
    return json::encode_text(pull_sync::Pending{context, cursor});
  };
  // The order of the checks shows in the broken cursors: under another context the checkpoint is
  // passed over and "{" is never reported, while under the current context the same cursor is an
  // error.
  const struct {
    const char* name;
    std::string stored;
    std::string expected;
  } cases[] = {
      {"current context", pending_text(kDeltaContext, good), "pending " + good},
      {"another context, broken cursor", pending_text(std::string(64, 'd'), "{"), "none"},
      {"not a checkpoint", "{\"context\":1}", "Checkpoint local de productos inválido."},
      {"current context, broken cursor", pending_text(kDeltaContext, "{"), "Cursor de productos inválido."},
      {"an unknown member is skipped", "{\"context\":\"" + kDeltaContext + "\",\"cursor\":" +
                                           json::Json(good).dump() + ",\"extra\":1}",
       "pending " + good},
  };
  for (const auto& c : cases) {
    store_pending(c.stored);
    EXPECT_EQ(read_pending(), c.expected) << c.name;
  }
}

// A product as a delta page lists it: the complete projection it must carry.
json::Json delta_product(std::int64_t id) {
  return {{"id", id}, {"Unit_price", 1.5}, {"prices", json::Json::array()}, {"warehouses", json::Json::array()}};
}

// The defaults are a terminal page that passes: no more to come, a null cursor, and a server_time
// equal to until, which the check requires. JSON members let a test put a wrong type or a null in
// their place.
struct DeltaPage {
  json::Json version = 2;
  json::Json has_more = false;
  json::Json next_cursor = nullptr;
  json::Json from = "2026-03-01T00:00:00Z";
  json::Json until = "2026-03-02T00:00:00Z";
  json::Json server_time = "2026-03-02T00:00:00Z";
  std::vector<std::int64_t> created;
  std::vector<std::int64_t> updated;
  std::vector<std::int64_t> deleted;
};

// Created and updated ids become product objects, while deleted ones stay bare numbers. The page
// is marked authoritative in each answer built here, so the version is what the tests vary.
json::Json delta_answer(const DeltaPage& p) {
  json::Json created = json::Json::array();
  for (auto id : p.created) created.push_back(delta_product(id));
  json::Json updated = json::Json::array();
  for (auto id : p.updated) updated.push_back(delta_product(id));
  json::Json deleted = json::Json::array();
  for (auto id : p.deleted) deleted.push_back(id);
  return {{"product_page",
           {{"version", p.version}, {"authoritative", true}, {"has_more", p.has_more}, {"next_cursor", p.next_cursor}}},
          {"sync_window", {{"products_mode", "incremental"}, {"from", p.from}, {"until", p.until}}},
          {"server_time", p.server_time},
          {"changes", {{"products", {{"created", created}, {"updated", updated}, {"deleted", deleted}}}}}};
}

// The default since equals the default start of DeltaPage, so an unedited page matches the window
// that was asked for. The result is the refusal's message, "no delta" when the answer has no page,
// or "ok" with what follows it.
std::string delta_outcome(const json::Json& answer, const std::optional<pull_sync::Pending>& pending,
                          const std::optional<std::string>& since = std::string("2026-03-01T00:00:00Z")) {
  const auto checked = pull_sync::check_product_delta(answer, pending, since, 7, kDeltaContext);
  if (!checked.ok()) return checked.error().message;
  if (!checked.value()) return "no delta";
  const auto& page = *checked.value();
  std::string out = "ok";
  // Shows the position inside the cursor to be stored next, so a test sees where the following
  // page would resume.
  if (page.next) out += " next " + json::Json::parse(page.next->cursor).at("after_id").dump();
  // Set when the page was checked against a pending checkpoint, and not as the first page of a
  // delta.
  if (page.previous) out += " continues";
  return out;
}

TEST(ProductDeltaPageTest, EachCheckAcceptsOrRefusesWithItsSentence) {
  const std::optional<pull_sync::Pending> none;
  CursorParts at_100;
  at_100.after_id = 100;
  // Stands for a delta already read up to id 100, so a page that continues it must start at 101 or
  // later.
  const pull_sync::Pending pending_100{kDeltaContext, delta_cursor(at_100)};
  CursorParts at_9;
  const std::string next_9 = delta_cursor(at_9);
  CursorParts at_8;
  at_8.after_id = 8;

  // The base page has 5 and 9 created and 3 updated. Ids must rise inside a list but not from one
  // list to the next, so the 3 after the 9 passes, and the highest id is 9, which next_9 matches.
  const auto page = [](auto&& edit) {
    DeltaPage p;
    p.created = {5, 9};
    p.updated = {3};
    edit(p);
    return p;
  };
  const auto nothing = [](DeltaPage&) {};
  // The limit is tried on both sides: 500 ids pass and 501 are refused. The updated list is
  // emptied in those cases, since its 3 would add to the count and repeat an id.
  std::vector<std::int64_t> five_hundred;
  for (std::int64_t id = 1; id <= 500; ++id) five_hundred.push_back(id);
  std::vector<std::int64_t> five_hundred_one = five_hundred;
  five_hundred_one.push_back(501);
  json::Json no_page = delta_answer(page(nothing));
  no_page.erase("product_page");
  json::Json missing_from = delta_answer(page(nothing));
  missing_from["sync_window"].erase("from");
  json::Json no_next_member = delta_answer(page(nothing));
  // Removes the member instead of setting it to null: a terminal page must still carry
  // next_cursor, and null is its accepted value there.
  no_next_member["product_page"].erase("next_cursor");

  // Windows are compared as instants here too: 19:00 at -05:00 on March 1 is midnight in Z on
  // March 2, equal to until, while 19:00 in Z is five hours earlier and is refused.
  const struct {
    const char* name;
    json::Json answer;
    std::optional<pull_sync::Pending> pending;
    std::string expected;
  } cases[] = {
      {"no page, nothing pending", no_page, none, "no delta"},
      {"no page while pending", no_page, pending_100, "La nube dejó de confirmar la continuación de productos."},
      {"version 2.0", delta_answer(page([](DeltaPage& p) { p.version = 2.0; })), none,
       "El catálogo no confirma una página autoritativa v2; se conserva el cursor."},
      {"has_more not boolean", delta_answer(page([](DeltaPage& p) { p.has_more = 1; })), none,
       "Página de productos sin has_more."},
      {"next_cursor missing", no_next_member, none, "Página de productos sin next_cursor."},
      {"window from missing", missing_from, none, "La ventana no confirma el delta solicitado."},
      {"window from null while since was asked", delta_answer(page([](DeltaPage& p) { p.from = nullptr; })), none,
       "La página cambió la ventana solicitada."},
      {"from a number", delta_answer(page([](DeltaPage& p) { p.from = 5; })), none, "Inicio de ventana inválido."},
      {"until missing", delta_answer(page([](DeltaPage& p) { p.until = nullptr; })), none, "Ventana sin fin."},
      {"same window in Z and -05:00",
       delta_answer(page([](DeltaPage& p) { p.server_time = "2026-03-01T19:00:00-05:00"; })), none, "ok"},
      {"server time another instant",
       delta_answer(page([](DeltaPage& p) { p.server_time = "2026-03-01T19:00:00Z"; })), none,
       "Fechas de ventana de productos incoherentes."},
      {"from after until", delta_answer(page([](DeltaPage& p) { p.from = "2026-03-03T00:00:00Z"; })), none,
       "Fechas de ventana de productos incoherentes."},
      {"another window start", delta_answer(page([](DeltaPage& p) { p.from = "2026-02-28T00:00:00Z"; })), none,
       "La página cambió la ventana solicitada."},
      {"ids rising per list", delta_answer(page(nothing)), none, "ok"},
      {"falling inside a list", delta_answer(page([](DeltaPage& p) { p.created = {9, 5}; })), none,
       "IDs de productos no avanzan en orden."},
      {"duplicate across lists", delta_answer(page([](DeltaPage& p) { p.deleted = {9}; })), none,
       "Producto repetido en el delta."},
      {"the pending position itself", delta_answer(page([](DeltaPage& p) { p.created = {100}; p.updated = {}; })),
       pending_100, "IDs de productos no avanzan en orden."},
      {"after the pending position", delta_answer(page([](DeltaPage& p) { p.created = {101}; p.updated = {}; })),
       pending_100, "ok continues"},
      {"500 ids", delta_answer(page([&](DeltaPage& p) { p.created = five_hundred; p.updated = {}; })), none, "ok"},
      {"501 ids", delta_answer(page([&](DeltaPage& p) { p.created = five_hundred_one; p.updated = {}; })), none,
       "Tamaño de página de productos inválido."},
      {"terminal page with a cursor", delta_answer(page([&](DeltaPage& p) { p.next_cursor = next_9; })), none,
       "Página terminal con continuación contradictoria."},
      {"continuing without a cursor", delta_answer(page([](DeltaPage& p) { p.has_more = true; })), none,
       "Falta continuación de productos."},
      {"continuing with no products",
       delta_answer(page([&](DeltaPage& p) {
         p.has_more = true;
         p.next_cursor = next_9;
         // With both lists empty the size is refused first, before the cursor's 9 is held against
         // a highest id that does not exist.
         p.created = {};
         p.updated = {};
       })),
       none, "Tamaño de página de productos inválido."},
      {"continuing to the highest id", delta_answer(page([&](DeltaPage& p) {
         p.has_more = true;
         // Accepted because its after_id is the highest id of the page, 9, taken over the lists
         // together and not from the last one, which ends at 3.
         p.next_cursor = next_9;
       })),
       none, "ok next 9"},
      {"cursor after_id not the highest", delta_answer(page([&](DeltaPage& p) {
         p.has_more = true;
         // One below the highest id; accepting it would fetch product 9 again on the next page.
         p.next_cursor = delta_cursor(at_8);
       })),
       none, "El cursor no corresponde a los productos recibidos."},
      {"pending of another context", delta_answer(page(nothing)), pull_sync::Pending{std::string(64, 'd'), next_9},
       "Cambió el contexto de continuación."},
  };
  for (const auto& c : cases) EXPECT_EQ(delta_outcome(c.answer, c.pending), c.expected) << c.name;
}

TEST(ProductDeltaPageTest, AContinuationMustKeepThePendingWindowAndScope) {
  CursorParts at_100;
  at_100.after_id = 100;
  const pull_sync::Pending pending{kDeltaContext, delta_cursor(at_100)};
  DeltaPage p;
  // Just past the pending position of 100, so the ids themselves give no reason for a refusal in
  // this test.
  p.created = {101};
  p.has_more = true;
  CursorParts next;
  next.after_id = 101;
  // Position and window are right and the scope alone differs from the pending cursor's, so the
  // refusal can come from nothing else.
  next.scope = std::string(64, 'b');
  p.next_cursor = delta_cursor(next);
  EXPECT_EQ(delta_outcome(delta_answer(p), pending), "El cursor no corresponde a los productos recibidos.");
  // The same page with the scope put back is accepted, which confirms that the scope was the
  // cause.
  next.scope = kDeltaScope;
  p.next_cursor = delta_cursor(next);
  EXPECT_EQ(delta_outcome(delta_answer(p), pending), "ok next 101 continues");
  // The since of the request does not matter once a checkpoint is pending.
  EXPECT_EQ(delta_outcome(delta_answer(p), pending, std::nullopt), "ok next 101 continues");
  p.until = "2026-03-03T00:00:00Z";
  // Moves together with until, because a server_time of another instant is refused as incoherent;
  // this way the refusal comes from the comparison with the pending cursor's window, which ends on
  // March 2.
  p.server_time = p.until;
  EXPECT_EQ(delta_outcome(delta_answer(p), pending), "La página cambió la ventana solicitada.");
}

}  // namespace
}  // namespace mq::testing
