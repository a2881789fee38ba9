// The sales cursor: a page may only move the position forward, inside the
// window the cloud opened, and its cursor text is stored as it came.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/sync/pull_sales_page/operations.hpp"
#include "commands/sync/pull_sales_page/sales_cursor_texts.hpp"

namespace mq::testing {
namespace {

using pull_sales_page::check_sales_window;
using pull_sales_page::parse_sales_cursor;

// Both checks are given this company and the cursor helpers write it into the text, so a mismatch
// has to be built by hand, as the row with empresa_id 10 does.
constexpr std::int64_t kWindowCompany = 9;
// The end of the window is exclusive: a sale dated exactly here is refused, while a final
// checkpoint at this same instant closes the window.
constexpr const char* kSalesWindowUntil = "2026-06-01T12:00:00Z";

// until is taken as Json so a case can move the window end or pass null. Null turns the text into
// a final checkpoint, which is refused when it carries an id such as 3.
std::string window_cursor(const std::string& after_time, std::int64_t after_id, bool bootstrap = false,
                          const json::Json& until = kSalesWindowUntil) {
  return sales_window_cursor(kWindowCompany, after_time, after_id, until, bootstrap);
}

std::string final_checkpoint(const std::string& after_time) {
  return sales_final_checkpoint(kWindowCompany, after_time);
}

// Instant and id together form the position. The instant is compared first and the id settles a
// tie, so 5 then 7 at 10:00 is in order and 7 then 5 is not.
json::Json window_sale(const std::string& updated_at, std::int64_t id) {
  return {{"updated_at", updated_at}, {"remote_id", id}};
}

// server_time lies an hour past the window end and differs from next_cursor, so taking the wrong
// field as the cursor would show in the text comparison.
json::Json v2_page(const std::vector<json::Json>& sales, const std::string& next, bool has_more = true) {
  json::Json list = json::Json::array();
  for (const auto& s : sales) list.push_back(s);
  return {{"cursor_version", 2}, {"next_cursor", next}, {"server_time", "2026-06-01T13:00:00Z"},
          {"sales", list}, {"has_more", has_more}};
}

// has_more is handed to the check apart from the page, so a row must repeat the value its page
// carries. An empty sent stands for a pull with no earlier cursor.
struct WindowCase {
  const char* name;
  json::Json page;
  std::optional<std::string> sent;
  bool has_more;
  const char* error;  // null: accepted
};

TEST(SalesWindowTest, PagesMoveThePositionForwardInsideTheWindow) {
  // Sales at 10:00 or 11:00 lie past this position, so a refusal in those rows comes from the rule
  // named by the row and not from a position that went back.
  const std::string prev = window_cursor("2026-06-01T09:00:00Z", 3);
  // In the first row 00:00 at offset -05:00 is 05:00Z, which is past the sent 04:00Z although id 4
  // is below id 9, and it matches the position in next_cursor. A legacy position may stand still
  // on the last page but not when more pages follow.
  const std::vector<WindowCase> cases = {
      {"same instant in two offsets is one position",
       v2_page({window_sale("2026-06-01T00:00:00-05:00", 4)}, window_cursor("2026-06-01T05:00:00Z", 4)),
       window_cursor("2026-06-01T04:00:00Z", 9), true, nullptr},
      {"a tie ordered 5 then 7",
       v2_page({window_sale("2026-06-01T10:00:00Z", 5), window_sale("2026-06-01T10:00:00Z", 7)},
               window_cursor("2026-06-01T10:00:00Z", 7)),
       prev, true, nullptr},
      {"a tie ordered 7 then 5",
       v2_page({window_sale("2026-06-01T10:00:00Z", 7), window_sale("2026-06-01T10:00:00Z", 5)},
               window_cursor("2026-06-01T10:00:00Z", 5)),
       prev, true, "Venta fuera de ventana o página v2 desordenada."},
      {"a sale at exactly until is outside",
       v2_page({window_sale(kSalesWindowUntil, 5)}, final_checkpoint(kSalesWindowUntil), false), prev, false,
       "Venta fuera de ventana o página v2 desordenada."},
      {"next_cursor not at the last sale",
       v2_page({window_sale("2026-06-01T10:00:00Z", 51)}, window_cursor("2026-06-01T10:00:00Z", 50)), prev, true,
       "El cursor v2 no corresponde a la última venta recibida."},
      {"until while has_more is false",
       v2_page({window_sale("2026-06-01T10:00:00Z", 5)}, window_cursor("2026-06-01T10:00:00Z", 5), false), prev,
       false, "Cursor de ventas no coincide con has_more."},
      {"a final checkpoint while has_more is true",
       v2_page({window_sale("2026-06-01T10:00:00Z", 5)}, final_checkpoint(kSalesWindowUntil)), prev, true,
       "Cursor de ventas no coincide con has_more."},
      {"the final checkpoint closing the window",
       v2_page({window_sale("2026-06-01T11:00:00Z", 8)}, final_checkpoint(kSalesWindowUntil), false), prev, false,
       nullptr},
      {"a legacy page after a v2 cursor",
       {{"sales", json::Json::array()}, {"has_more", false}, {"server_time", "2026-06-01T13:00:00Z"}}, prev, false,
       "El servidor dejó de confirmar el cursor v2 de ventas."},
      {"a legacy page naming the sent instant, last page",
       {{"sales", json::Json::array()}, {"has_more", false}, {"server_time", "2026-06-01T09:00:00Z"}},
       std::string("2026-06-01T04:00:00-05:00"), false, nullptr},
      {"a legacy page naming the sent instant, more follow",
       {{"sales", json::Json::array()}, {"has_more", true}, {"next_cursor", "2026-06-01T09:00:00Z"}},
       std::string("2026-06-01T09:00:00Z"), true, "El cursor de ventas no avanza."},
      {"a v2 page after a legacy instant may not restart the bootstrap",
       v2_page({window_sale("2026-06-01T10:00:00Z", 5)}, window_cursor("2026-06-01T10:00:00Z", 5, true)),
       std::string("2026-06-01T09:00:00Z"), true, "El servidor reinició indebidamente el bootstrap de ventas."},
      {"a page that moves the window end",
       v2_page({window_sale("2026-06-01T10:00:00Z", 5)},
               window_cursor("2026-06-01T10:00:00Z", 5, false, "2026-06-01T12:30:00Z")),
       prev, true, "La página cambió la ventana de ventas."},
      {"a cursor_version other than the integer 2",
       {{"cursor_version", "2"}, {"sales", json::Json::array()}, {"has_more", false}}, std::nullopt, false,
       "Versión del cursor de ventas no soportada."},
  };
  for (const auto& c : cases) {
    const auto got = check_sales_window(c.page, c.sent, kWindowCompany, c.has_more);
    if (c.error == nullptr) {
      // The assertion is fatal so that value() is not read from a refused result; it also ends the
      // remaining rows.
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message;
      const bool v2 = c.page.contains("cursor_version");
      // The two cursor formats are stored under separate keys, and the page decides which one
      // applies, not the cursor that was sent.
      EXPECT_EQ(got.value().key, v2 ? "last_sales_pull_cursor_v2" : "last_sales_pull_cursor") << c.name;
      // A legacy last page has no next_cursor, so its server_time becomes the cursor. The accepted
      // legacy row sends 04:00 at -05:00 and must get back 09:00Z as the server spelled it.
      const char* next_key = (v2 || c.has_more) ? "next_cursor" : "server_time";
      EXPECT_EQ(got.value().text, c.page.at(next_key).get<std::string>()) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message, c.error) << c.name;
    }
  }
}

TEST(SalesWindowTest, CursorTextsAreReadStrictly) {
  const std::string valid = window_cursor("2026-06-01T09:00:00Z", 3);
  // Pad a cursor with an ignored member to an exact byte length.
  auto padded = [&](std::size_t length) {
    // Dropping the closing brace and appending the empty member makes the text 9 bytes longer than
    // valid: 10 added, 1 removed.
    std::string text = valid.substr(0, valid.size() - 1) + ",\"pad\":\"\"}";
    // The filler goes before the last two characters, between the quotes of pad. length must not
    // be below the current size, since the unsigned subtraction would wrap to a huge count.
    text.insert(text.size() - 2, length - text.size(), 'x');
    return text;
  };
  // Checks the helper first: a length off by one would put the 1024 and 1025 rows on the wrong
  // side of the limit.
  ASSERT_EQ(padded(1024).size(), 1024u);
  struct CursorCase {
    const char* name;
    std::string text;
    const char* error;
  };
  // A missing until and a null until differ: the first is incomplete, the second marks a final
  // checkpoint. Inside a window after_time must lie before until and after_id 0 is refused. An
  // after_id given as text fails on its type, even when it reads as a number.
  const std::vector<CursorCase> cases = {
      {"1024 bytes", padded(1024), nullptr},
      {"1025 bytes", padded(1025), "Cursor de ventas demasiado largo."},
      {"not JSON", "{v:2", "Cursor de ventas inválido."},
      {"no until key",
       json::Json{{"v", 2}, {"empresa_id", kWindowCompany}, {"after_time", "2026-06-01T09:00:00Z"}, {"after_id", 0},
                  {"bootstrap", false}}
           .dump(),
       "Cursor de ventas incompleto."},
      {"until null is a final checkpoint", final_checkpoint("2026-06-01T09:00:00Z"), nullptr},
      {"a final checkpoint with an id", window_cursor("2026-06-01T09:00:00Z", 3, false, json::Json()),
       "Checkpoint final de ventas inválido."},
      {"another company",
       json::Json{{"v", 2}, {"empresa_id", 10}, {"after_time", "2026-06-01T09:00:00Z"}, {"after_id", 3},
                  {"until", kSalesWindowUntil}, {"bootstrap", false}}
           .dump(),
       "Cursor de ventas incompatible o de otra empresa."},
      {"after_time at until", window_cursor(kSalesWindowUntil, 3), "Posición de ventas fuera de ventana."},
      {"a window cursor at id 0", window_cursor("2026-06-01T09:00:00Z", 0), "Posición de ventas fuera de ventana."},
      {"after_time not an instant", window_cursor("ayer", 3), "Fecha del cursor de ventas inválida."},
      {"after_id as text",
       json::Json{{"v", 2}, {"empresa_id", kWindowCompany}, {"after_time", "2026-06-01T09:00:00Z"},
                  {"after_id", "3"}, {"until", kSalesWindowUntil}, {"bootstrap", false}}
           .dump(),
       "Cursor de ventas inválido."},
  };
  for (const auto& c : cases) {
    const auto got = parse_sales_cursor(c.text, kWindowCompany);
    if (c.error == nullptr) {
      EXPECT_TRUE(got.ok()) << c.name << ": " << got.error().message;
    } else {
      // Stops here when a text was accepted, because the next line reads the error of a failed
      // result.
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message, c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace mq::testing
