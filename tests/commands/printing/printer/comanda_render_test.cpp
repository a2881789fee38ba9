/*
 * Prints kitchen orders through the print_comanda call and compares the decoded ticket rows with
 * the expected lines. A test sets printer_settings where it needs to, builds the order as JSON,
 * and the fixture class turns the resulting job back into rows, commands and texts. Settings stay
 * changed between the cases of a loop, so a case that depends on one sets it before printing. The
 * last test skips printing and checks how the order records are decoded from JSON and written
 * back.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/comanda_grupos/comanda_grupos.hpp"
#include "commands/printing/printer/receipt_test_support.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::printer_tests {
namespace {

using nlohmann::json;

// A table order with every header field, a plain product with a flat
// variant and extras, and a combo whose components form groups.
json full_comanda() {
  // The blank-named extra at the end of the first product must vanish from the ticket, and the
  // spaces around Terraza must be trimmed. Quantities mix whole numbers and fractions to show both
  // notations.
  return {{"tipo_orden", "mesa"},
          {"titulo", "Pedido nuevo"},
          {"mesa_nombre", "5"},
          {"mesa_espacio", " Terraza "},
          {"fecha_hora", "05/03/2026 10:30"},
          {"cliente_nombre", "Luis"},
          {"usuario_nombre", "Ana"},
          {"order_note", "Traer juntos"},
          {"productos",
           json::array({{{"cantidad", 2},
                         {"nombre", "Hamburguesa"},
                         {"nota", "Sin sal"},
                         {"modificador", "Bien cocida"},
                         {"variantes", json::array({{{"nombre", "Grande"}}, {{"nombre", "Pan"}, {"cantidad", 2}}})},
                         {"adicionales", json::array({{{"nombre", "Queso"}, {"cantidad", 0.5}},
                                                      {{"nombre", "Papas"}, {"opcion", true}},
                                                      {{"nombre", "  "}}})}},
                        {{"cantidad", 1.5},
                         {"nombre", "Combo"},
                         {"variantes", json::array({{{"nombre", "Bebida: Cola"}, {"grupo", "Bebida"}},
                                                    {{"nombre", "Sin hielo"}}})},
                         {"adicionales", json::array({{{"nombre", "Papas"}}})}}})}};
}

// Adds helpers that go from an order to its printed rows. The tests compare whole lists of texts
// where line order matters and look up single rows where style matters.
class ComandaTicketTest : public ReceiptFixture {
 protected:
  // Prints through print_comanda and answers the job's decoded rows.
  json printed(const json& comanda) {
    // The job count before the call is also the index of the job about to be added, so earlier
    // jobs in the same test don't get in the way.
    const std::size_t job = jobs().size();
    const auto a = call("print_comanda", {{"comanda", comanda}});
    EXPECT_TRUE(a.ok) << a.json;
    EXPECT_EQ(jobs().size(), job + 1);
    // The expectations above don't stop the helper, so without a new job it answers an empty
    // document instead of decoding an index that doesn't exist.
    if (jobs().size() <= job) return json{{"rows", json::array()}, {"commands", json::array()}};
    return decoded(job);
  }
  std::vector<std::string> printed_texts(const json& comanda) { return ticket_texts(printed(comanda)); }
  // The printed texts without the feed before the cut.
  static std::vector<std::string> ticket_texts(const json& doc) {
    // Only empty texts at the end are dropped. A blank row in the middle of the ticket stays and
    // would break the comparison.
    auto texts = texts_of(doc);
    while (!texts.empty() && texts.back().empty()) texts.pop_back();
    return texts;
  }
  // Answers the first row whose text matches exactly, leading spaces included. A missing row is
  // recorded as a failure and gives an empty object, so the caller's style checks fail too.
  static json row_with(const json& doc, const std::string& text) {
    for (const auto& r : doc["rows"]) {
      if (r["text"] == text) return r;
    }
    ADD_FAILURE() << "no row " << text;
    return json::object();
  }
};

TEST_F(ComandaTicketTest, WholeTicketOnEachPaperAndScale) {
  // The small font fits more columns (64 instead of 48) and keeps the title height at 2, while the
  // large font keeps 48 columns and doubles the title height to 4.
  struct Case {
    const char* label;
    int paper;
    double content;
    int scale;
    std::size_t width;
    int title_height;
  };
  const Case cases[] = {{"80 mm", 80, 72, 100, 48, 2}, {"80 mm small font", 80, 72, 75, 64, 2},
                        {"80 mm large font", 80, 72, 150, 48, 4}, {"58 mm", 58, 48, 100, 32, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The update has no WHERE and sets all three values, so nothing from the previous case leaks
    // into this one.
    sql("UPDATE printer_settings SET paper_width_mm = " + std::to_string(c.paper) + ", content_width_mm = " +
        std::to_string(c.content) + ", scale_percent = " + std::to_string(c.scale));
    const auto doc = printed(full_comanda());
    const std::string sep(c.width, '-');
    // Group headings are padded to the line width, so the expected text is built for the columns
    // of this case rather than written out.
    const std::string combo = comanda_grupos::format_comanda_extra("TODO EL COMBO", c.width);
    const std::string bebida = comanda_grupos::format_comanda_extra("BEBIDA", c.width);
    EXPECT_EQ(ticket_texts(doc), (std::vector<std::string>{
                                 "Pedido nuevo", "MESA 5", "Terraza", "05/03/2026 10:30", "Cliente: Luis",
                                 "Atendido: Ana", "NOTA DEL PEDIDO: Traer juntos", sep, "[x2] Hamburguesa",
                                 "   > Grande", "   > 2 Pan", "   + 0.5 Queso", "   - Papas", "   + Bien cocida",
                                 "   NOTA: Sin sal", "[x1.5] Combo", bebida, "   - Cola", combo, "   - Sin hielo",
                                 " Incluye:", "   - Papas", sep, "ORDEN PARA COCINA"}));
    const auto title = row_with(doc, "Pedido nuevo");
    EXPECT_EQ(title["width"], 2);
    EXPECT_EQ(title["height"], c.title_height);
    EXPECT_EQ(title["bold"], true);
    EXPECT_EQ(title["align"], 1);
    // The table line grows with the title, so the large font case expects 4 here as well.
    EXPECT_EQ(row_with(doc, "MESA 5")["height"], c.title_height);
    EXPECT_EQ(row_with(doc, "Terraza")["bold"], false);
    EXPECT_EQ(row_with(doc, "05/03/2026 10:30")["align"], 0);
    EXPECT_EQ(row_with(doc, "NOTA DEL PEDIDO: Traer juntos")["bold"], true);
    EXPECT_EQ(row_with(doc, "   NOTA: Sin sal")["bold"], true);
    EXPECT_EQ(row_with(doc, "   > Grande")["bold"], false);
    EXPECT_EQ(row_with(doc, bebida)["bold"], true);
    EXPECT_EQ(row_with(doc, "ORDEN PARA COCINA")["bold"], true);
    // The cut has to be the last row, or part of the ticket would stay behind in the printer.
    EXPECT_EQ(doc["rows"].back()["kind"], "cut");
  }
}

TEST_F(ComandaTicketTest, WorkedComboExampleAtThirtyTwoColumns) {
  sql("UPDATE printer_settings SET paper_width_mm = 58, content_width_mm = 48");
  // Covers the ways a component can be placed: with its group's name repeated in front, charged
  // through cobrado, attached to the group before it through imprimir_con_anterior, and with no
  // group at all.
  const json variantes = json::array({{{"grupo", "Hamburguesa"}, {"nombre", "Hamburguesa: Cl\u00e1sica"}},
                                      {{"grupo", "Hamburguesa"}, {"nombre", "Doble carne"}, {"cobrado", true}},
                                      {{"grupo", "Extras de la hamburguesa"}, {"nombre", "+ Queso"}, {"cantidad", 2},
                                       {"imprimir_con_anterior", true}},
                                      {{"grupo", "Bebida"}, {"nombre", "Cola"}},
                                      {{"nombre", "Sin cebolla"}}});
  const json product = {{"cantidad", 1}, {"nombre", "Combo Casa"}, {"nota", nullptr}, {"modificador", nullptr},
                        {"variantes", variantes}, {"adicionales", json::array({{{"nombre", "Papas fritas"}}})}};
  const auto texts = printed_texts({{"tipo_orden", "barra"}, {"productos", json::array({product})}});
  // Headings are centred with dashes, and an odd dash goes to the right: " HAMBURGUESA " takes 13
  // of 32 columns, leaving 19, split 9 and 10. "Incluidos:" and "Extra:" appear in the group that
  // mixes uncharged and charged components; Bebida has no charged one and lists Cola directly. The
  // attached Queso stays in the burger's section and loses its own "+ ".
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "ORDEN", std::string(32, '-'), "[x1] Combo Casa",
                       std::string(9, '-') + " HAMBURGUESA " + std::string(10, '-'), " Incluidos:", "   - Cl\u00e1sica",
                       " Extra:", "   - Doble carne", " + Extras: 2x Queso",
                       std::string(12, '-') + " BEBIDA " + std::string(12, '-'), "   - Cola",
                       std::string(8, '-') + " TODO EL COMBO " + std::string(9, '-'), "   - Sin cebolla",
                       " Incluye:", "   - Papas fritas", std::string(32, '-'), "ORDEN PARA COCINA"}));
}

TEST_F(ComandaTicketTest, CancellationReprintAndAnnulledLines) {
  // Both products are annulled and differ in having a grouped or a flat variant, which decides
  // whether an ordinary ticket marks them.
  const json grouped = {{"cantidad", 1}, {"nombre", "Combo"}, {"anulado", true},
                        {"variantes", json::array({{{"grupo", "Bebida"}, {"nombre", "Cola"}}})}};
  const json flat = {{"cantidad", 2}, {"nombre", "Jugo"}, {"anulado", true},
                     {"variantes", json::array({{{"nombre", "Mora"}}})}};
  struct Case {
    const char* label;
    json flags;
    std::vector<std::string> texts;
  };
  const std::string sep(48, '-');
  const std::string bebida = comanda_grupos::format_comanda_extra("BEBIDA", 48);
  // In the cancellation the flat product gains the mark on its own line, but its variant "> Mora"
  // stays unmarked, unlike the grouped "[ANULA] Cola".
  const Case cases[] = {
      {"an ordinary ticket marks only the grouped annulled line", json::object(),
       {"ORDEN", sep, "[ANULA x1] Combo", bebida, "   - [ANULA] Cola", "[x2] Jugo", "   > Mora", sep,
        "ORDEN PARA COCINA"}},
      {"a cancellation reprint marks every line",
       {{"es_baja", true}, {"es_reimpresion", true}},
       {"ORDEN", "Reimpresi\u00f3n", "** CANCELACION **", sep, "[ANULA x1] Combo", bebida, "   - [ANULA] Cola",
        "[ANULA x2] Jugo", "   > Mora", sep, "ORDEN PARA COCINA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A title made of spaces counts as missing, so both tickets start with the default "ORDEN".
    json comanda = {{"tipo_orden", "barra"}, {"titulo", "  "}, {"productos", json::array({grouped, flat})}};
    comanda.update(c.flags);
    const auto doc = printed(comanda);
    EXPECT_EQ(ticket_texts(doc), c.texts);
    // Just the cancellation case prints these two rows; looking them up on the ordinary ticket
    // would record a failure in row_with.
    if (c.flags.contains("es_baja")) {
      const auto reprint = row_with(doc, "Reimpresi\u00f3n");
      EXPECT_EQ(reprint["bold"], false);
      EXPECT_EQ(reprint["height"], 1);
      EXPECT_EQ(row_with(doc, "** CANCELACION **")["bold"], true);
    }
  }
}

TEST_F(ComandaTicketTest, HeaderPlaceholdersAndOrderTypes) {
  struct Case {
    const char* label;
    json fields;
    std::vector<std::string> header;  // the rows before the first separator
  };
  // Placeholder words such as "sin mesa", "undefined", "Sin Nota" and "null" are treated like
  // blanks, whatever their capitals. For a table order a missing table still prints "MESA (sin
  // asignar)", while a missing client, user, note or platform prints nothing. A name that already
  // contains the word isn't prefixed again: "Mesa 5" doesn't become "MESA Mesa 5".
  const Case cases[] = {
      {"placeholders drop their lines",
       {{"tipo_orden", "mesa"}, {"mesa_nombre", "sin mesa"}, {"cliente_nombre", "undefined"},
        {"usuario_nombre", "  "}, {"order_note", "Sin Nota"}, {"fecha_hora", " 10:30 "}},
       {"ORDEN", "MESA (sin asignar)", "10:30"}},
      {"a table named with the word keeps its name", {{"tipo_orden", "Mesa"}, {"mesa_nombre", "Mesa 5"},
        {"mesa_espacio", "SIN ESPACIO"}}, {"ORDEN", "Mesa 5"}},
      {"sn in capitals is no table", {{"tipo_orden", "mesa"}, {"mesa_nombre", "SN"}}, {"ORDEN", "MESA (sin asignar)"}},
      {"barra without a table has no order type line", {{"tipo_orden", "barra"}}, {"ORDEN"}},
      {"take-away wins over delivery and the table",
       {{"tipo_orden", "Para Llevar delivery"}, {"mesa_nombre", "4"}, {"plataforma", "PedidosYa"}},
       {"ORDEN", "PARA LLEVAR"}},
      {"delivery with its platform", {{"tipo_orden", "delivery"}, {"plataforma", "PedidosYa"}},
       {"ORDEN", "DELIVERY", "PLATAFORMA: PedidosYa"}},
      {"delivery with a null-word platform", {{"tipo_orden", "DELIVERY"}, {"plataforma", "null"}},
       {"ORDEN", "DELIVERY"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json comanda = c.fields;
    comanda["productos"] = json::array();
    const auto texts = printed_texts(comanda);
    std::vector<std::string> header;
    for (const auto& t : texts) {
      // The first separator ends the header. It is 48 dashes wide because this test leaves the
      // paper settings alone.
      if (t == std::string(48, '-')) break;
      header.push_back(t);
    }
    EXPECT_EQ(header, c.header);
    // No products: header, two separators, the footer.
    EXPECT_EQ(texts.size(), c.header.size() + 3);
  }
}

TEST_F(ComandaTicketTest, LongTitleWrapsAtHalfTheLine) {
  // The title prints at double width, so a 48-column line holds 24 of its characters. "Anulacion
  // parcial de la" takes 23 and adding " mesa" would make 28, so the last word moves down.
  const auto doc = printed({{"tipo_orden", "x"}, {"titulo", "Anulacion parcial de la mesa"},
                            {"productos", json::array({{{"cantidad", 0.25}, {"nombre", "T\u00e9"}}})}});
  const auto texts = ticket_texts(doc);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Anulacion parcial de la");
  EXPECT_EQ(texts[1], "mesa");
  // The wrapped second row must keep the double width of the first.
  EXPECT_EQ(doc["rows"][1]["width"], 2);
  // Rows 0 and 1 are the title and row 2 the separator, since the type "x" prints no line of its
  // own. Quantities show one decimal, so 0.25 comes out as 0.2.
  EXPECT_EQ(texts[3], "[x0.2] T\u00e9");
}

TEST_F(ComandaTicketTest, ControlCharactersInTextsPrintAsSpaces) {
  // Lengths are given explicitly because both sequences contain a zero byte, which would otherwise
  // end the string early and shorten the test data.
  const std::string drawer("\x1bp\x00\x19\x19", 5);
  const std::string cut("\x1dV\x42\x00", 4);
  const auto doc = printed({{"tipo_orden", "mesa"}, {"mesa_nombre", "5" + cut}, {"order_note", "a" + drawer},
                            {"productos", json::array({{{"cantidad", 1}, {"nombre", "Pan" + cut},
                                                        {"nota", "b" + drawer + "c"}}})}});
  // No command may start with ESC p, which opens a cash drawer; finding one would mean that bytes
  // from an order text reached the printer as a command.
  for (const auto& command : doc["commands"]) {
    EXPECT_NE(std::string(command).rfind("ESC p", 0), 0u) << command;
  }
  int cuts = 0;
  // Exactly one cut is the ticket's own; a second would come from the sequence placed in the table
  // and product names.
  for (const auto& r : doc["rows"]) cuts += r["kind"] == "cut";
  EXPECT_EQ(cuts, 1);
  const auto texts = ticket_texts(doc);
  // Control bytes turn into one space apiece and printable ones stay. The cut sequence becomes "
  // VB " because its second and third bytes are the letters V and B, and the drawer sequence
  // becomes " p" with three spaces after it.
  for (const char* line : {"MESA 5 VB ", "NOTA DEL PEDIDO: a p   ", "[x1] Pan VB ", "   NOTA: b p   c"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line << " in " << json(texts);
  }
}

TEST_F(ComandaTicketTest, CopiesAndSendFailures) {
  const json comanda = {{"tipo_orden", "mesa"}, {"productos", json::array()}};
  struct Case {
    int copies;
    std::size_t jobs;
  };
  // Zero and negative settings still print one ticket. Copies are separate jobs with identical
  // bytes, not a repeat count inside one job.
  for (const auto& c : {Case{0, 1}, Case{1, 1}, Case{-3, 1}, Case{3, 3}}) {
    SCOPED_TRACE(c.copies);
    sql("UPDATE printer_settings SET comanda_copies = " + std::to_string(c.copies));
    const std::size_t before = jobs().size();
    ASSERT_TRUE(call("print_comanda", {{"comanda", comanda}}).ok);
    ASSERT_EQ(jobs().size(), before + c.jobs);
    for (std::size_t i = before; i < jobs().size(); ++i) {
      EXPECT_EQ(jobs()[i].printer, "Caja");
      EXPECT_EQ(jobs()[i].bytes, jobs()[before].bytes);
    }
  }
  // The setting still asks for 3 copies from the last case, yet just one more job is on record
  // after the failure. The caller gets an error naming the printer even though copies were
  // requested as a batch.
  refuse_jobs_from(jobs().size() + 1);
  const std::size_t before = jobs().size();
  EXPECT_EQ(rejection_text(call("print_comanda", {{"comanda", comanda}})), "Error al imprimir en 'Caja': sin papel");
  EXPECT_EQ(jobs().size(), before + 1);

  // A printer name of spaces counts as no printer, and the answer tells the user where to
  // configure one.
  sql("UPDATE printer_settings SET printer_name = '  '");
  EXPECT_EQ(rejection_text(call("print_comanda", {{"comanda", comanda}})),
            "Este equipo no tiene ninguna impresora configurada para comandas. Config\u00farela en "
            "Configuraci\u00f3n \u2192 Impresoras.");
}

TEST_F(ComandaTicketTest, StoredTimeIsPrintedInCompanyTime) {
  // The stored time is UTC and the company's clock runs five hours behind it, so 15:30Z prints as
  // 10:30. Times already written for display pass through unchanged in the other tests.
  const auto texts = printed_texts({{"tipo_orden", "barra"}, {"fecha_hora", "2026-03-05T15:30:00Z"},
                                    {"productos", json::array()}});
  ASSERT_GE(texts.size(), 2u);
  // A barra order has no type line, so the time comes right after "ORDEN".
  EXPECT_EQ(texts[1], "05/03/2026 10:30");
}

TEST(ComandaRecords, ReadingAndWritingBothForms) {
  // Keys are matched by exact case: "Cantidad" is ignored like any unknown key and doesn't
  // overwrite the 2.
  const auto product = mq::json::decode<printer::ComandaProducto>(
      mq::json::Json::parse(R"({"cantidad": 2, "nombre": "Pan", "Cantidad": 9, "local_id": "x"})"));
  ASSERT_TRUE(product.ok()) << product.error().message;
  // Writing gives the full record in a fixed order: absent texts become null, absent lists become
  // empty, anulado becomes false, and the whole quantity 2 is written as 2.0.
  EXPECT_EQ(mq::json::encode_text(*product),
            R"({"cantidad":2.0,"nombre":"Pan","nota":null,"modificador":null,"adicionales":[],"variantes":[],)"
            R"("anulado":false})");
  // The positional form may stop after the required fields. These 8 values reach productos, the
  // last required one, and the 4 optional fields after it read as null; the nested product is
  // positional too.
  const auto data = mq::json::decode<printer::ComandaData>(
      mq::json::Json::parse(R"([null, "mesa", null, null, null, null, null, [[1, "T\u00e9", null, null]]])"));
  ASSERT_TRUE(data.ok()) << data.error().message;
  EXPECT_EQ(mq::json::encode_text(*data),
            R"({"order_note":null,"tipo_orden":"mesa","fecha_hora":null,"mesa_nombre":null,"mesa_espacio":null,)"
            R"("cliente_nombre":null,"usuario_nombre":null,"productos":[{"cantidad":1.0,"nombre":"Té","nota":null,)"
            R"("modificador":null,"adicionales":[],"variantes":[],"anulado":false}],"titulo":null,"es_baja":null,)"
            R"("es_reimpresion":null,"plataforma":null})");
  // A product needs its quantity. Leaving out variantes or anulado gives a default, but an
  // explicit null for either is refused.
  const char* refused[] = {
      R"({"nombre": "Pan"})",
      R"({"cantidad": 1, "nombre": "Pan", "variantes": null})",
      R"({"cantidad": 1, "nombre": "Pan", "anulado": null})",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(mq::json::decode<printer::ComandaProducto>(mq::json::Json::parse(text)).ok()) << text;
  }
  // Flags and names aren't converted from other types, so "true", 1 and a numeric table name are
  // refused. The arrays miss the allowed length on both sides: 7 values stop before productos, and
  // 13 exceed the record's 12 fields.
  const char* refused_data[] = {
      R"({"tipo_orden": "mesa"})",
      R"({"tipo_orden": null, "productos": []})",
      R"({"tipo_orden": "mesa", "productos": [], "es_baja": "true"})",
      R"({"tipo_orden": "mesa", "productos": [], "es_baja": 1})",
      R"({"tipo_orden": "mesa", "productos": [], "mesa_nombre": 4})",
      R"([null, "mesa", null, null, null, null, null])",
      R"([null, "mesa", null, null, null, null, null, [], null, null, null, null, null])",
  };
  for (const char* text : refused_data) {
    EXPECT_FALSE(mq::json::decode<printer::ComandaData>(mq::json::Json::parse(text)).ok()) << text;
  }
}

}  // namespace
}  // namespace mq::printer_tests
