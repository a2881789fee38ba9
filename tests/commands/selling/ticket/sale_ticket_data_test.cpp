/*
 * Runs load_sale_ticket_data against the fixture's SQLite database and checks the ticket it
 * assembles, as well as what the load leaves behind in the tables. A test inserts rows under a
 * database guard, closes that block, then calls load(), which takes the lock for itself. Loading
 * is not a pure read: a sale without a usable number gets one drawn from the next_sale_ref counter
 * and written to its row, so several tests compare the counter or whole tables before and after.
 * The last test sets two connections on the same sale and uses SQLite hooks to hold one of them
 * between its read and its write.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <span>
#include <string_view>

#include "commands/selling/ticket/ticket.hpp"
#include "core/db/database.hpp"
#include "core/text/base64.hpp"
#include "db/connection.hpp"
#include "image/image.hpp"
#include "support/app_fixture.hpp"
#include "support/sale_ticket_rows.hpp"
#include "support/table_dump.hpp"

namespace mq::ticket {
namespace {

// Helpers that take the database lock for the length of one call. The tests end their own guard
// blocks before using them.
class SaleTicketDataTest : public testing::AppFixture {
 protected:
  void sql(const std::string& text) {
    auto guard = database().lock();
    testing::exec_or_fail(guard.conn(), text);
  }
  Result<SaleTicketData> load(const std::string& id) {
    auto guard = database().lock();
    return load_sale_ticket_data(guard, id);
  }
  // The inner SELECT sits inside COALESCE so that the query yields a row even when the counter key
  // is absent. A counter not yet created reads as "" and can still be compared with a later value.
  std::string next_ref() {
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT COALESCE((SELECT value FROM app_meta WHERE key = 'next_sale_ref'), '')");
    (void)st->step();
    return st->text(0);
  }
};

// Follows the order in which a number is chosen. A doc_name with text wins over remote_ref; a
// blank doc_name gives way to a plain remote_ref such as 17; '#17' and ' ' do not count as
// numbers, so those sales draw one from the counter. A second load must then return the stored
// number without drawing again.
TEST_F(SaleTicketDataTest, SaleNumberIsStoredOnce) {
  // number is compared just for the cases that do not allocate. An allocated number is checked
  // against the row and the counter instead.
  struct Case { const char* id; const char* doc_name; const char* remote_ref; bool allocates; const char* number; };
  const Case cases[] = {
      {"s-doc", "'001-001-000000123'", "'9'", false, "001-001-000000123"},
      {"s-ref", "'  '", "'17'", false, "17"},
      {"s-hash", "NULL", "'#17'", true, ""},
      {"s-blank", "NULL", "' '", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    {
      // This guard ends with its block, before next_ref() and load() ask for the lock.
      auto guard = database().lock();
      testing::insert_ticket_sale(guard.conn(), c.id, ", doc_name, remote_ref",
                                  std::string(", ") + c.doc_name + ", " + c.remote_ref);
    }
    const std::string before = next_ref();
    auto first = load(c.id);
    ASSERT_TRUE(first.ok()) << first.error().message;
    // A sale that already has a number must leave the counter where it was.
    if (!c.allocates) {
      EXPECT_EQ(first->sale_number, c.number);
      EXPECT_EQ(next_ref(), before);
      continue;
    }
    EXPECT_NE(next_ref(), before);
    // The lambda is called on the spot so that its guard and statement are gone before the next
    // load.
    auto stored = [&] {
      auto guard = database().lock();
      auto st = guard.conn().prepare("SELECT remote_ref, updated_at FROM sales WHERE local_id = ?1");
      st->bind(1, c.id);
      (void)st->step();
      return std::pair{st->text(0), st->text(1)};
    }();
    EXPECT_EQ(stored.first, first->sale_number);
    // Storing the number must also move updated_at away from the time the sale was inserted with.
    EXPECT_NE(stored.second, "2026-03-05T15:30:00Z");
    // Taken after the first load, so any movement from here on would be a second number drawn for
    // the same sale.
    const std::string after_first = next_ref();
    auto again = load(c.id);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->sale_number, first->sale_number);
    EXPECT_EQ(next_ref(), after_first);
  }
}

// When the number cannot be stored, the ticket still loads with a label made from the local id.
// "remote-sale-8812" gives "#ORD-8812", and the UUID gives "#" plus its first eight characters.
// Neither the sale nor the counter may keep a trace of the attempt.
TEST_F(SaleTicketDataTest, FailedReferenceStoreKeepsNothing) {
  {
    auto guard = database().lock();
    testing::insert_ticket_sale(guard.conn(), "remote-sale-8812");
    testing::insert_ticket_sale(guard.conn(), "0b9e2f4a-1111-4222-8333-944445555666");
  }
  // RAISE(ABORT) undoes the failing statement but leaves an open transaction and its earlier
  // changes in place. A counter advanced before the refused UPDATE therefore has to be rolled back
  // by the loader, which the app_meta dump below checks.
  sql("CREATE TRIGGER refuse_ref BEFORE UPDATE OF remote_ref ON sales BEGIN SELECT RAISE(ABORT, 'x'); END");
  // Dumped after the trigger exists and before either load, so that equality at the end covers
  // both attempts.
  const auto sales_before = testing::table_dump(database(), {"sales"});
  const auto meta_before = testing::table_dump(database(), {"app_meta"});
  auto remote = load("remote-sale-8812");
  auto uuid = load("0b9e2f4a-1111-4222-8333-944445555666");
  ASSERT_TRUE(remote.ok());
  ASSERT_TRUE(uuid.ok());
  EXPECT_EQ(remote->sale_number, "#ORD-8812");
  EXPECT_EQ(uuid->sale_number, "#0b9e2f4a");
  EXPECT_EQ(testing::table_dump(database(), {"sales"}), sales_before);
  EXPECT_EQ(testing::table_dump(database(), {"app_meta"}), meta_before);
}

// One sale, s1, carries most of the header and line rules; s2 to s4 cover a deleted sale, a short
// access key and a receipt type that is no invoice. The end of the test breaks a column name in
// each of the two queries in turn to see how a failing read is reported.
TEST_F(SaleTicketDataTest, HeaderLinesAndSettingsFollowTheStoredRows) {
  {
    auto guard = database().lock();
    auto& c = guard.conn();
    // The access key has 49 digits, 23 zeros, a 2 and 25 zeros, so its 24th digit is 2. That digit
    // yields PRODUCCION although the issuer row below says 1: the key on the sale outranks the
    // issuer's setting.
    testing::insert_ticket_sale(c, "s1", ", receipt_type, clave_acceso, remote_ref",
                                ", 'Factu', '" + std::string(23, '0') + "2" + std::string(25, '0') + "', '5'");
    testing::insert_ticket_line(c, "s1", 1, "A", 1, 11.5, 15, "10, NULL");
    testing::insert_ticket_line(c, "s1", 2, " + Papas ", 1, 2, 0, "11, 10");
    testing::insert_ticket_line(c, "s1", 3, "+ Extra", 2, 3, 12.4, "12, 99");
    testing::insert_ticket_line(c, "s1", 4, "Nieto", 1, 1, 0, "13, 11");
    testing::exec_or_fail(c, "INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, "
                             "updated_at) VALUES (1, 'sridata', '1790000000001', 'X', 1, 'x')");
    // With both settings rows gone, the expectations on decimals and switches further down
    // describe the built-in defaults.
    testing::exec_or_fail(c, "DELETE FROM pos_settings_snapshot WHERE 1");
    testing::exec_or_fail(c, "DELETE FROM settings_snapshot WHERE 1");
    testing::insert_ticket_sale(c, "s2", ", receipt_type, deleted_at", ", '01', 'x'");
    // A key of '123' is too short to have a 24th digit, and the sale comes out as PRUEBAS.
    testing::insert_ticket_sale(c, "s3", ", receipt_type, clave_acceso, remote_ref", ", '01', '123', '6'");
    testing::insert_ticket_sale(c, "s4", ", receipt_type, remote_ref", ", 'factura', '7'");
  }
  auto d = load("s1");
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_TRUE(d->is_invoice);
  EXPECT_EQ(d->environment, "PRODUCCION");
  ASSERT_EQ(d->lines.size(), 4u);
  EXPECT_EQ(d->lines[0].name, "A");
  EXPECT_FALSE(d->lines[0].is_child);
  // A real child loses its leading plus and the surrounding spaces, since is_child now carries
  // that meaning.
  EXPECT_EQ(d->lines[1].name, "Papas");
  EXPECT_TRUE(d->lines[1].is_child);
  EXPECT_EQ(d->lines[2].name, "+ Extra");  // its parent does not exist: top level, plus kept
  EXPECT_FALSE(d->lines[2].is_child);
  EXPECT_EQ(d->lines[3].name, "Nieto");    // its parent has a parent: top level
  EXPECT_FALSE(d->lines[3].is_child);
  // Lines at 0 percent add no tax entry, and the entries are in ascending order of rate although
  // the 15 percent line was inserted first. A stored rate of 12.4 is reported as 12.
  ASSERT_EQ(d->taxes.size(), 2u);
  EXPECT_EQ(d->taxes[0].rate, 12);
  EXPECT_EQ(d->taxes[1].rate, 15);
  // Prices include the tax: 11.5 at 15 percent is 11.5 - 11.5 / 1.15 = 1.5.
  EXPECT_NEAR(d->taxes[1].amount, 1.5, 1e-9);
  EXPECT_EQ(d->client_name, "CONSUMIDOR FINAL");
  EXPECT_EQ(d->client_dni, "9999999999999");
  EXPECT_EQ(d->decimals, 2);
  EXPECT_TRUE(d->mostrar_nombre_comercial && d->mostrar_ruc && d->mostrar_numero_venta && d->mostrar_metodos_pago &&
              d->show_customer && d->show_discount && d->show_address && d->show_phone);
  EXPECT_FALSE(d->show_email || d->show_seller || d->show_note || d->show_message || d->mostrar_logo || d->show_savings);
  EXPECT_EQ(d->date, "05/03/2026 10:30");

  // A sale marked deleted gets the same answer as an id that does not exist.
  auto deleted = load("s2");
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().message, "Venta no encontrada");
  EXPECT_EQ(load("nada").error().message, "Venta no encontrada");
  EXPECT_EQ(load("s3")->environment, "PRUEBAS");
  EXPECT_FALSE(load("s4")->is_invoice);

  // Renaming a column makes the detail query fail while the sale's own row stays readable.
  sql("ALTER TABLE sale_details RENAME COLUMN tax_percent TO tax_pct");
  auto broken = load("s1");
  ASSERT_FALSE(broken.ok());
  // Prepared before the change, the cached statement fails when it runs.
  const auto& message = broken.error().message;
  // Either prefix is accepted, because the failure may surface when the statement is prepared or
  // when it is stepped. rfind with position 0 tests for a prefix.
  EXPECT_TRUE(message.rfind("Error preparando detalle: ", 0) == 0 || message.rfind("Error consultando detalle: ", 0) == 0)
      << message;
  EXPECT_NE(message.find("la base de datos no pudo hacer la consulta"), std::string::npos) << message;
  // Restored first, so that the next refusal can come from the query on sales alone.
  sql("ALTER TABLE sale_details RENAME COLUMN tax_pct TO tax_percent");

  // A sale that cannot be read is an error with its cause, not "not found".
  sql("ALTER TABLE sales RENAME COLUMN pharmacy_savings TO savings_gone");
  // The name is put back right after the load, before an ASSERT can leave the test.
  auto unreadable = load("s1");
  sql("ALTER TABLE sales RENAME COLUMN savings_gone TO pharmacy_savings");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_TRUE(unreadable.error().message.starts_with("Error leyendo la venta: ")) << unreadable.error().message;
  EXPECT_NE(unreadable.error().message.find("la base de datos no pudo hacer la consulta"), std::string::npos);
}

// A line figure stored as another kind is a damaged line: the ticket is
// refused, naming it. One settings switch that is not an integer leaves
// every setting at its default.
TEST_F(SaleTicketDataTest, ADamagedLineFigureIsRefusedAndASwitchThatIsNoIntegerIsTheDefault) {
  {
    auto guard = database().lock();
    auto& c = guard.conn();
    testing::insert_ticket_sale(c, "s1", ", remote_ref", ", '1'");
    testing::insert_ticket_line(c, "s1", 1, "Pan", 1, 4, 0);
    // Set to 1 because the default is off; the last step of the test can then tell a stored
    // setting from a default.
    testing::exec_or_fail(c, "UPDATE pos_settings_snapshot SET show_seller = 1 WHERE id = 1");
  }
  auto d = load("s1");
  ASSERT_TRUE(d.ok()) << d.error().message;
  ASSERT_EQ(d->lines.size(), 1u);
  EXPECT_EQ(d->lines[0].quantity, 1);
  EXPECT_TRUE(d->show_seller);

  struct Case { const char* change; const char* refusal; };
  // SQLite keeps text that is not a whole number literal as text, and a blob as a blob, whatever
  // the column's affinity. '3 u' is therefore not read as 3, nor X'32' as the digit 2. The index
  // in the message is the column's position in the detail query, so reordering that SELECT changes
  // these texts.
  const Case cases[] = {
      {"quantity = '3 u'", "Error consultando detalle: Invalid column type Text at index: 2, name: quantity"},
      {"quantity = 'x'", "Error consultando detalle: Invalid column type Text at index: 2, name: quantity"},
      {"unit_price = X'32'", "Error consultando detalle: Invalid column type Blob at index: 3, name: unit_price"},
      {"tax_percent = '15%'", "Error consultando detalle: Invalid column type Text at index: 5, name: tax_percent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Puts all three figures right before damaging one, so that the refusal can only name the
    // column of this round.
    sql("UPDATE sale_details SET quantity = 1, unit_price = 4, tax_percent = 0");
    sql(std::string("UPDATE sale_details SET ") + c.change);
    const auto refused = load("s1");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, c.refusal);
  }

  // The line has to be sound again, or load would return an error and there would be no ticket to
  // look at.
  sql("UPDATE sale_details SET quantity = 1, unit_price = 4, tax_percent = 0");
  // The damage is in mostrar_ruc, but the check is on show_seller: its stored 1 is dropped along
  // with the rest of the row.
  sql("UPDATE pos_settings_snapshot SET mostrar_ruc = 'si' WHERE id = 1");
  EXPECT_FALSE(load("s1")->show_seller);
}

// Bytes a shell command writes to its standard output.
std::vector<std::uint8_t> ticket_command_bytes(const std::string& command) {
  // An empty result means that the pipe did not open or that nothing was printed, so callers check
  // for it. fread returning 0 ends the loop, and the bytes are appended by count since they may
  // contain zeros.
  std::vector<std::uint8_t> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::uint8_t buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.insert(out.end(), buffer, buffer + n);
  pclose(pipe);
  return out;
}

// An opaque black picture: the colour bytes stay 0 and every fourth byte, the alpha, becomes 255.
// The cast makes the whole size product a std::size_t; 1000 by 500 takes 2,000,000 bytes.
std::vector<std::uint8_t> png_of(int width, int height) {
  image::Rgba img{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0)};
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) img.pixels[i + 3] = 255;
  return image::encode_png(img).value();
}

std::string base64_of(const std::vector<std::uint8_t>& bytes) { return text::base64_encode(bytes); }

// Walks a logo through its three outcomes: scaled down and encoded again, kept as it is, or passed
// on as an address with no bytes. The width limit is 240, and the height follows in proportion:
// 1000 by 500 becomes 240 by 120.
TEST_F(SaleTicketDataTest, LogoBecomesADataUriAtMostTwoHundredFortyPixelsWide) {
  const auto wide_png = png_of(1000, 500);
  // Needs python3 with Pillow at this path. Without it the output is empty and the ASSERT below
  // stops the test.
  const auto small_jpeg = ticket_command_bytes(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; "
      "Image.new('RGB', (200, 100), (200, 10, 10)).save(sys.stdout.buffer, 'JPEG')\"");
  ASSERT_FALSE(small_jpeg.empty());
  struct Case {
    const char* name;
    std::string logo_url;
    std::optional<std::string> expected_type;  // of the data URI; none: logo_src is the stored text
    int width;
    int height;
    bool bytes_kept;
  };
  const std::vector<Case> cases = {
      {"wide PNG resized", "data:image/png;base64," + base64_of(wide_png), "image/png", 240, 120, true},
      {"small JPEG kept with its type", "data:image/jpeg;base64," + base64_of(small_jpeg), "image/jpeg", 200, 100,
       true},
      {"web address passed on", "https://cdn.example.com/logo.png", std::nullopt, 0, 0, false},
  };
  // The logo switch is off by default, so it has to be turned on for logo_src to be filled.
  sql("UPDATE pos_settings_snapshot SET mostrar_logo = 1 WHERE id = 1");
  {
    auto guard = database().lock();
    testing::insert_ticket_sale(guard.conn(), "s-logo", ", remote_ref", ", '5'");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves the row inserted next as the only company, so the logo under test is the one found.
    sql("DELETE FROM companies");
    {
      auto guard = database().lock();
      auto st = guard.conn().prepare(
          "INSERT INTO companies (remote_id, legal_name, logo_url, updated_at) VALUES (7, 'Tienda', ?1, 'x')");
      ASSERT_TRUE(st.ok());
      st->bind(1, c.logo_url);
      ASSERT_TRUE(st->run().ok());
    }
    auto d = load("s-logo");
    ASSERT_TRUE(d.ok()) << d.error().message;
    ASSERT_TRUE(d->logo_src.has_value());
    // Separate bytes come with an embedded picture and are absent for a web address.
    EXPECT_EQ(d->logo_bytes.has_value(), c.bytes_kept);
    if (!c.expected_type) {
      EXPECT_EQ(*d->logo_src, c.logo_url);
      continue;
    }
    const std::string head = "data:" + *c.expected_type + ";base64,";
    ASSERT_EQ(d->logo_src->rfind(head, 0), 0u) << d->logo_src->substr(0, 40);
    const auto payload = text::base64_decode(d->logo_src->substr(head.size()));
    ASSERT_TRUE(payload.has_value());
    // A 200 pixel JPEG is under the limit and must come back byte for byte. The PNG was encoded
    // anew, so its type and size are checked instead.
    if (*c.expected_type == "image/jpeg") {
      EXPECT_EQ(*payload, small_jpeg);
    }
    auto decoded = image::decode_image(*payload);
    // decode_image returns a result around an optional; both layers are checked before the picture
    // is used.
    ASSERT_TRUE(decoded.ok() && decoded.value().has_value());
    EXPECT_EQ(decoded.value()->width, c.width);
    EXPECT_EQ(decoded.value()->height, c.height);
  }
}

// Four independent rules on one set of rows: the clamp on decimals, the choice of client, the
// payments listed and the notes let through.
TEST_F(SaleTicketDataTest, DecimalsClientNotesAndPayments) {
  {
    auto guard = database().lock();
    auto& c = guard.conn();
    testing::exec_or_fail(c, "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, updated_at) VALUES "
                             "('c-local', 40, 7, 'Ana Local', '0102030405', 'x'), "
                             "('c-other', 41, 7, 'Beto Nube', '0911111111', 'x')");
    testing::insert_ticket_sale(c, "s-by-local", ", client_local_id, remote_ref", ", 'c-local', '1'");
    // The local id 'gone' matches no client, so client_id 41 decides and gives 'Beto Nube'. The
    // sale s-unknown gets client_id 99, which matches nobody, and ends as the final consumer.
    testing::insert_ticket_sale(c, "s-by-remote", ", client_local_id, remote_ref", ", 'gone', '2'");
    testing::insert_ticket_sale(c, "s-unknown", ", client_local_id, remote_ref", ", NULL, '3'");
    // The local id wins over the cloud id; an unknown local id falls back to it.
    testing::exec_or_fail(c, "UPDATE sales SET client_id = CASE local_id WHEN 's-unknown' THEN 99 ELSE 41 END "
                             "WHERE local_id IN ('s-by-local', 's-by-remote', 's-unknown')");
    // The origin is matched without regard to case or outer spaces. From such a sale only the
    // order reference is printed: the part from " · Nota del cliente" on is cut, and a note
    // without a reference, as in the next sale, is dropped whole. Other sales keep their note as
    // typed.
    testing::insert_ticket_sale(
        c, "s-pedidosya", ", origin, notes, remote_ref",
        ", ' PedidosYa ', 'Pedido PedidosYa — 5521 · Nota del cliente: sin cebolla', '4'");
    testing::insert_ticket_sale(c, "s-pedidosya-other", ", origin, notes, remote_ref",
                                ", 'pedidosya', 'Entregar en portería', '5'");
    testing::insert_ticket_sale(c, "s-plain-note", ", notes, remote_ref", ", 'Entregar en portería', '6'");
    // p3 is marked deleted and p4 has the text 'mucho' as its amount. Unlike a damaged line
    // figure, which refuses the ticket, a damaged amount just leaves its payment out.
    testing::exec_or_fail(
        c, "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, montant, "
           "change_amount, created_at, updated_at, deleted_at) VALUES "
           "('p1', 's-by-local', 7, 'd', 1, 15, 0, '2026-03-05T15:30:01Z', 'x', NULL), "
           "('p2', 's-by-local', 7, 'd', 1, 5, 1.25, '2026-03-05T15:30:02Z', 'x', NULL), "
           "('p3', 's-by-local', 7, 'd', 1, 9, 0, '2026-03-05T15:30:03Z', 'x', 'borrado'), "
           "('p4', 's-by-local', 7, 'd', 424242, 'mucho', 0, '2026-03-05T15:30:04Z', 'x', NULL)");
  }
  struct DecimalsCase {
    const char* stored;  // nullptr: no settings row
    int decimals;
  };
  // Values are clamped to 0 through 4, so 7 becomes 4 and -3 becomes 0. The case without a row
  // stays last, since it deletes the row that the other cases update.
  for (const auto& c : {DecimalsCase{"7", 4}, DecimalsCase{"-3", 0}, DecimalsCase{"3", 3}, DecimalsCase{nullptr, 2}}) {
    SCOPED_TRACE(c.stored ? c.stored : "no row");
    if (c.stored) {
      sql(std::string("UPDATE settings_snapshot SET decimal_number = ") + c.stored + " WHERE id = 1");
    } else {
      sql("DELETE FROM settings_snapshot");
    }
    EXPECT_EQ(load("s-plain-note")->decimals, c.decimals);
  }

  auto by_local = load("s-by-local");
  ASSERT_TRUE(by_local.ok()) << by_local.error().message;
  EXPECT_EQ(by_local->client_name, "Ana Local");
  EXPECT_EQ(by_local->client_dni, "0102030405");
  EXPECT_EQ(load("s-by-remote")->client_name, "Beto Nube");
  EXPECT_EQ(load("s-unknown")->client_name, "CONSUMIDOR FINAL");
  EXPECT_EQ(load("s-unknown")->client_dni, "9999999999999");

  // The deleted payment and the one whose amount is not a number are left out.
  ASSERT_EQ(by_local->payments.size(), 2u);
  EXPECT_EQ(by_local->payments[0].amount, 15);
  EXPECT_EQ(by_local->payments[1].amount, 5);
  EXPECT_EQ(by_local->payments[1].change_amount, 1.25);

  EXPECT_EQ(load("s-pedidosya")->notes, "Pedido PedidosYa — 5521");
  EXPECT_EQ(load("s-pedidosya-other")->notes, "");
  EXPECT_EQ(load("s-plain-note")->notes, "Entregar en portería");
}

// Stops a connection inside its read of the sale's header, once that read
// has its snapshot, until the test lets it go: the other writer then stores
// the sale's number between this reader's read and its store.
struct TicketHeaderReadPause {
  // Set under the other connection's lock before the handler is installed, because the handler
  // looks up statements on it.
  sqlite3* conn = nullptr;
  // Written before reached is fulfilled, so the waiting thread reads it without a race.
  bool paused = false;
  std::promise<void> reached;
  std::shared_future<void> resume;
};

// A progress handler, called by SQLite between virtual machine steps; returning 0 lets the query
// go on. It acts once a read transaction is open, which means the snapshot is taken, and the
// header query is among the running statements. That query is recognised by its opening words: if
// the loader's SELECT starts differently, the pause is not reached and the test fails at its check
// of paused.
int pause_in_ticket_header_read(void* arg) {
  auto* pause = static_cast<TicketHeaderReadPause*>(arg);
  if (pause->paused || sqlite3_txn_state(pause->conn, "main") != SQLITE_TXN_READ) return 0;
  for (sqlite3_stmt* st = sqlite3_next_stmt(pause->conn, nullptr); st != nullptr;
       st = sqlite3_next_stmt(pause->conn, st)) {
    if (sqlite3_stmt_busy(st) != 0 && std::string_view(sqlite3_sql(st)).starts_with("SELECT s.date, s.receipt_type")) {
      pause->paused = true;
      pause->reached.set_value();
      // Blocks inside sqlite3_step, so the connection keeps its snapshot while the other writer
      // commits.
      pause->resume.wait();
      return 0;
    }
  }
  return 0;
}

// Refuses, once armed, the SELECT that reads back a sale's stored number;
// the sequence's max() over the numbers and the UPDATE that claims one still
// read the column.
struct DenySaleNumberSelect {
  // Atomic because the test thread sets it while the reader's thread may be compiling statements.
  // The other two flags are touched by the callback alone.
  std::atomic<bool> armed{false};
  bool in_select = false;
  bool takes_max = false;
};

// An authorizer, called while a statement is compiled. For SQLITE_FUNCTION the function's name
// arrives in the fourth parameter, here called column. The flags carry over between calls: a
// SELECT clears takes_max, max() sets it before the column inside it is reported, and a write
// clears in_select. SQLITE_DENY makes the compilation fail with an error.
int deny_sale_number_select(void* arg, int action, const char* table, const char* column, const char*,
                            const char*) {
  auto* deny = static_cast<DenySaleNumberSelect*>(arg);
  if (action == SQLITE_SELECT) {
    deny->in_select = true;
    deny->takes_max = false;
  }
  if (action == SQLITE_FUNCTION && column != nullptr && std::string_view(column) == "max") deny->takes_max = true;
  if (action == SQLITE_UPDATE || action == SQLITE_INSERT || action == SQLITE_DELETE) deny->in_select = false;
  const bool sale_number = action == SQLITE_READ && table != nullptr && column != nullptr &&
                           std::string_view(table) == "sales" && std::string_view(column) == "remote_ref";
  return deny->armed && deny->in_select && !deny->takes_max && sale_number ? SQLITE_DENY : SQLITE_OK;
}

// The second connection reads the sale while it has no number and is held there. The first then
// numbers the sale, and the second goes on with an outdated read. It must print the stored number
// or, when that cannot be read back, return an error.
TEST_F(SaleTicketDataTest, TwoWritersOfOneSaleNumberNeverShowTwoNumbers) {
  struct Case {
    const char* label;
    bool winner_unreadable;
  };
  const Case cases[] = {{"the later writer prints the stored number", false},
                        {"the stored number cannot be read", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both rounds share one database, so each needs a sale that has no number yet.
    const std::string id = "s-race-" + std::to_string(++n);
    {
      auto guard = database().lock();
      testing::insert_ticket_sale(guard.conn(), id);
    }
    const std::string before = next_ref();
    // Another connection on the file, as another thread of work or another
    // program has; its schema is read before the pause is set.
    auto conn = db::open_connection(app().database_path);
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    db::Database other(std::move(conn).value(), app().data_dir);
    std::promise<void> resume;
    TicketHeaderReadPause pause;
    pause.resume = resume.get_future().share();
    auto reached = pause.reached.get_future();
    DenySaleNumberSelect deny;
    {
      auto guard = other.lock();
      testing::exec_or_fail(guard.conn(), "SELECT count(*) FROM sales");
      pause.conn = guard.conn().raw();
      // An interval of 1 asks for the handler at every step, so the brief time in which the header
      // query runs is not missed.
      sqlite3_progress_handler(pause.conn, 1, pause_in_ticket_header_read, &pause);
      if (c.winner_unreadable) sqlite3_set_authorizer(pause.conn, deny_sale_number_select, &deny);
    }
    // Declared after the objects the task refers to. A future from std::async waits for its task
    // on destruction, so an early return from an ASSERT cannot leave the task using destroyed
    // objects.
    auto late = std::async(std::launch::async, [&] {
      auto guard = other.lock();
      auto loaded = load_sale_ticket_data(guard, id);
      // Both hooks point at locals of this round and are removed while the lock is still held.
      sqlite3_progress_handler(guard.conn().raw(), 0, nullptr, nullptr);
      sqlite3_set_authorizer(guard.conn().raw(), nullptr, nullptr);
      // Never left waiting when the pause was not reached.
      if (!pause.paused) pause.reached.set_value();
      return loaded;
    });
    // Fulfilled by the pause or, failing that, at the end of the load. The ASSERT that follows
    // tells the two apart.
    reached.wait();
    ASSERT_TRUE(pause.paused);
    auto first = load(id);
    // Armed after the header query was compiled and before the reader resumes, so the refusal hits
    // the later read of the stored number.
    deny.armed = true;
    resume.set_value();
    auto second = late.get();
    ASSERT_TRUE(first.ok()) << first.error().message;
    if (c.winner_unreadable) {
      // No stand-in: the sale already has its number.
      ASSERT_FALSE(second.ok());
      EXPECT_EQ(second.error().message.rfind("Error consultando la referencia de la venta", 0), 0u)
          << second.error().message;
    } else {
      ASSERT_TRUE(second.ok()) << second.error().message;
      EXPECT_EQ(second->sale_number, first->sale_number);
    }
    const auto stored = [&] {
      auto guard = database().lock();
      auto st = guard.conn().prepare("SELECT remote_ref FROM sales WHERE local_id = ?1");
      st->bind(1, id);
      (void)st->step();
      return st->text(0);
    }();
    EXPECT_EQ(stored, first->sale_number);
    // One number given, once.
    EXPECT_EQ(next_ref(), std::to_string(std::stoll(first->sale_number) + 1)) << "before: " << before;
  }
}

}  // namespace
}  // namespace mq::ticket
