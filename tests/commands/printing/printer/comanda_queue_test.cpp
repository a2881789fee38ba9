/*
 * Checks the stored queue of comandas that still have to be dealt with by hand. A print result
 * goes in, each item without an id becomes its own row, and the new row id is written back into
 * the result. The commands then list a company's unconfirmed rows, oldest first, and confirm them
 * by id. Those ids tie the steps together: an item that already has one is not queued again, and
 * confirming uses the same value. The clock is fixed where the order of rows depends on time.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/receipt_test_support.hpp"
#include "core/db/database.hpp"
#include "core/time/clock.hpp"

namespace mq::printer_tests {
namespace {

using nlohmann::json;

// Sets only what the tests look at. Optional fields left unset appear as null in the stored JSON
// compared below.
printer::ComandaData queue_comanda(const std::string& title) {
  printer::ComandaData c;
  c.tipo_orden = "mesa";
  c.titulo = title;
  printer::ComandaProducto p;
  p.cantidad = 2;
  p.nombre = "Pan";
  c.productos.push_back(p);
  return c;
}

// Two manual items and two unrouted comandas; the second unrouted one was
// queued before and keeps its id.
printer::PrintOrderResult queue_result() {
  printer::PrintOrderResult r;
  r.manual_comandas.push_back({std::nullopt, queue_comanda("m1"), 4, 1, "Cocina"});
  r.manual_comandas.push_back({std::nullopt, queue_comanda("m2"), std::nullopt, 1, "Barra"});
  r.unrouted.push_back({std::nullopt, queue_comanda("u1"), {{"Pan", "no_printers", std::nullopt}}, 1, false,
                        std::nullopt, std::nullopt});
  r.unrouted.push_back({std::string("earlier"), queue_comanda("u2"), {}, 1, true, std::string("Cocina"), std::nullopt});
  // Totals for the whole result. They are not copied into the rows: a stored manual item has zeros
  // throughout, and a stored unrouted one has skipped_no_printer 1.
  r.printed = 2;
  r.skipped_no_printer = 2;
  r.missing_printer = 1;
  return r;
}

class ComandaQueueTest : public ReceiptFixture {
 protected:
  // The fixed time outlives a test object, so it is cleared here to keep it from reaching the next
  // test.
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    ReceiptFixture::TearDown();
  }
  // Takes the result by reference because queueing fills in the delivery ids, which the tests read
  // afterwards.
  Result<void> queue(printer::PrintOrderResult& r, std::int64_t empresa = 7) {
    auto guard = database().lock();
    return printer::queue_comanda_delivery(guard.conn(), empresa, r);
  }
  // id, company and stored JSON of every row, in insertion order.
  std::vector<std::vector<std::string>> rows() {
    auto guard = database().lock();
    // Reads the table directly, without the listing's filters, so confirmed rows and those of
    // other companies are included.
    auto st = guard.conn().prepare("SELECT id, empresa_id, result_json FROM pending_comanda_deliveries ORDER BY rowid");
    EXPECT_TRUE(st.ok());
    std::vector<std::vector<std::string>> out;
    while (st.ok()) {
      auto more = st->step();
      if (!more.ok() || !*more) break;
      out.push_back({st->text(0), st->text(1), st->text(2)});
    }
    return out;
  }
};

TEST_F(ComandaQueueTest, QueuesEachItemOnceAndListsThemWithTheirIds) {
  // Fixing the clock gives the rows the same creation time, so the listing has to fall back on
  // insertion order.
  time::for_test_set_now(time::TimePoint{} + std::chrono::hours(24 * 20000));
  auto r = queue_result();
  const auto done = queue(r);
  ASSERT_TRUE(done.ok()) << done.error().message;
  const auto stored = rows();
  // Four items but three rows: the one that came with the id "earlier" is not queued again.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(r.manual_comandas[0].delivery_id, stored[0][0]);
  EXPECT_EQ(r.manual_comandas[1].delivery_id, stored[1][0]);
  EXPECT_EQ(r.unrouted[0].delivery_id, stored[2][0]);
  EXPECT_EQ(r.unrouted[1].delivery_id, "earlier");
  // A random UUID in text form has 36 characters, with the version digit 4 at index 14.
  EXPECT_EQ(stored[0][0].size(), 36u);
  EXPECT_EQ(stored[0][0][14], '4');
  // The stored text has its keys in alphabetical order, and the quantity 2 is written as 2.0.
  // Comparing the exact text means that a change of format shows up here, as it matters to rows
  // already stored.
  const std::string comanda_text =
      R"({"cliente_nombre":null,"es_baja":null,"es_reimpresion":null,"fecha_hora":null,"mesa_espacio":null,)"
      R"("mesa_nombre":null,"order_note":null,"plataforma":null,"productos":[{"adicionales":[],"anulado":false,)"
      R"("cantidad":2.0,"modificador":null,"nombre":"Pan","nota":null,"variantes":[]}],"tipo_orden":"mesa",)";
  // The delivery_id inside the stored JSON is null; the id lives in the row's id column, and the
  // listing puts it into the item.
  EXPECT_EQ(stored[0][2], R"({"manual_comandas":[{"comanda":)" + comanda_text +
                              R"("titulo":"m1","usuario_nombre":null},"delivery_id":null,"logical_printer_id":4,)"
                              R"("os_printer_name":"Cocina","warehouse_id":1}],"missing_printer":0,"printed":0,)"
                              R"("skipped_no_printer":0,"unrouted":[]})");
  EXPECT_EQ(stored[2][2], R"({"manual_comandas":[],"missing_printer":0,"printed":0,"skipped_no_printer":1,)"
                          R"("unrouted":[{"comanda":)" + comanda_text +
                              R"("titulo":"u1","usuario_nombre":null},"delivery_id":null,"print_intent":false,)"
                              R"("products":[{"area_name":null,"name":"Pan","reason":"no_printers"}],)"
                              R"("warehouse_id":1}]})");
  // Handed on to a second writer, nothing is queued again.
  ASSERT_TRUE(queue(r).ok());
  EXPECT_EQ(rows().size(), 3u);

  // Same instant: listed in insertion order, each item carrying its row id.
  const auto answer = call("list_pending_comanda_deliveries");
  // The parsed value serves for looking things up. The raw text is kept for the check of key order
  // at the end.
  const auto listed = answer_value(answer);
  ASSERT_EQ(listed.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(listed[i]["id"], stored[i][0]);
  EXPECT_EQ(listed[0]["result"]["manual_comandas"][0]["delivery_id"], stored[0][0]);
  EXPECT_EQ(listed[0]["result"]["manual_comandas"][0]["comanda"]["titulo"], "m1");
  EXPECT_EQ(listed[2]["result"]["unrouted"][0]["delivery_id"], stored[2][0]);
  // Answered with the keys in the records' order.
  EXPECT_EQ(answer.json.rfind("[{\"id\":\"" + stored[0][0] + "\",\"result\":{\"unrouted\":[],\"printed\":0,", 0), 0u)
      << answer.json;
}

TEST_F(ComandaQueueTest, OldestFirstPerCompanyAndConfirmedOnce) {
  const auto base = time::TimePoint{} + std::chrono::hours(24 * 20000);
  printer::PrintOrderResult later;
  later.unrouted.push_back({std::nullopt, queue_comanda("later"), {}, 1, false, std::nullopt, std::nullopt});
  // Both copies are taken before anything is queued. A copy made later would carry the delivery id
  // and be skipped.
  printer::PrintOrderResult earlier = later;
  earlier.unrouted[0].comanda.titulo = "earlier";
  printer::PrintOrderResult other = later;
  // The row queued first gets the later time, so insertion order and age disagree and the listing
  // has to sort by time.
  time::for_test_set_now(base + std::chrono::seconds(5));
  ASSERT_TRUE(queue(later).ok());
  time::for_test_set_now(base);
  ASSERT_TRUE(queue(earlier).ok());
  ASSERT_TRUE(queue(other, 8).ok());

  auto listed = answer_value(call("list_pending_comanda_deliveries"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["result"]["unrouted"][0]["comanda"]["titulo"], "earlier");
  EXPECT_EQ(listed[1]["result"]["unrouted"][0]["comanda"]["titulo"], "later");

  const std::string first = *earlier.unrouted[0].delivery_id;
  // This row exists but belongs to company 8, so confirming it from company 7 answers false, just
  // like an unknown id.
  EXPECT_EQ(answer_value(call("acknowledge_comanda_delivery", {{"id", *other.unrouted[0].delivery_id}})), false);
  EXPECT_EQ(answer_value(call("acknowledge_comanda_delivery", {{"id", first}})), true);
  // Answers true only for the call that confirms the row; a repeat gets false and no error.
  EXPECT_EQ(answer_value(call("acknowledge_comanda_delivery", {{"id", first}})), false);
  EXPECT_EQ(answer_value(call("acknowledge_comanda_delivery", {{"id", "none"}})), false);
  listed = answer_value(call("list_pending_comanda_deliveries"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], *later.unrouted[0].delivery_id);
  EXPECT_EQ(rows().size(), 3u);  // confirmed rows stay

  sql("DELETE FROM pending_comanda_deliveries");
  EXPECT_EQ(answer_value(call("list_pending_comanda_deliveries")), json::array());
}

TEST_F(ComandaQueueTest, AnUnreadableRowFailsTheWholeList) {
  printer::PrintOrderResult r;
  r.unrouted.push_back({std::nullopt, queue_comanda("ok"), {}, 1, false, std::nullopt, std::nullopt});
  ASSERT_TRUE(queue(r).ok());
  // In turn: counters missing, extra text after a complete object, a count of 2^32 (one more than
  // 32 bits can hold), and text that is not JSON.
  for (const char* bad : {R"({"printed":0})", R"({"printed":0,"skipped_no_printer":0,"missing_printer":0} x)",
                          R"({"printed":4294967296,"skipped_no_printer":0,"missing_printer":0})", "not json"}) {
    SCOPED_TRACE(bad);
    // Replaces only the 'bad' row. The good one stays, which shows that the listing is refused as
    // a whole and not shortened without notice.
    sql("DELETE FROM pending_comanda_deliveries WHERE empresa_id = 7 AND id = 'bad';"
        "INSERT INTO pending_comanda_deliveries (id, empresa_id, result_json, created_at) VALUES ('bad', 7, '" +
        std::string(bad) + "', 'z')");
    EXPECT_EQ(rejection_text(call("list_pending_comanda_deliveries")), "No se pudo recuperar la comanda pendiente.");
  }
  // Another company's broken row is not this company's listing.
  sql("UPDATE pending_comanda_deliveries SET empresa_id = 8 WHERE id = 'bad'");
  EXPECT_EQ(answer_value(call("list_pending_comanda_deliveries")).size(), 1u);
}

TEST_F(ComandaQueueTest, AFailedInsertLeavesNoRowAndNoId) {
  // Lets two inserts through and aborts the third. The result holds three items to queue, so the
  // failure comes when two rows are already written, and they must be undone.
  sql("CREATE TEMP TRIGGER comanda_queue_refuses BEFORE INSERT ON pending_comanda_deliveries "
      "WHEN (SELECT COUNT(*) FROM pending_comanda_deliveries) >= 2 BEGIN SELECT RAISE(ABORT, 'lleno'); END");
  auto r = queue_result();
  const auto refused = queue(r);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "No se pudo guardar la comanda pendiente en la estaci\u00f3n. Avisa a cocina.");
  EXPECT_TRUE(rows().empty());
  // The ids must stay unset as well. An item with an id counts as queued, so one left behind would
  // make a retry skip a comanda that has no row.
  EXPECT_FALSE(r.manual_comandas[0].delivery_id);
  EXPECT_FALSE(r.unrouted[0].delivery_id);
}

}  // namespace
}  // namespace mq::printer_tests
