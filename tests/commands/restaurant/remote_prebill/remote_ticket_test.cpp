// Remote pre-bills and receipts through the command road: how a job is read,
// the bounds it must keep, the station and printer checks, each refusal
// printing nothing, and the bytes that reach the queue read back by the
// independent decoder against golden files.
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/restaurant/remote_prebill/operations.hpp"
#include "commands/restaurant/remote_prebill/remote_ticket_fixture.hpp"
#include "core/json/decode.hpp"

namespace mq::testing {
namespace {

using Json = nlohmann::ordered_json;

// Sends jobs through the two print commands and checks either the exact refusal or the bytes that
// reach the queue. Most cases take a valid job from the fixture and change one thing, so a refusal
// can be traced to that change. Refusals go through refusal, which also checks that nothing was
// printed; accepted jobs go through printed and are decoded into rows. Where a test changes the
// database or adds queues, its later steps build on that state unless it is put back.
constexpr const char* kPrebillInvalid = "La precuenta recibida tiene datos inválidos";
constexpr const char* kReceiptInvalid = "El recibo recibido tiene datos inválidos";

class RemoteTicketTest : public RemoteTicketFixture {};

// Takes a string and not a char, so that letters of two bytes such as "ñ" can be repeated to tell
// byte limits from character limits.
std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The values of an object in their order: its positional form.
Json positional(const Json& object) {
  // Relies on ordered_json keeping the keys as they were written; a type that sorts its keys would
  // put the values in the wrong positions.
  Json out = Json::array();
  for (const auto& [key, value] : object.items()) out.push_back(value);
  return out;
}

// The request with `change` applied to it.
template <class F>
Json edited(Json r, F change) {
  change(r);
  return r;
}

TEST_F(RemoteTicketTest, AJobIsReadByKeyOrPositionAndAnUnreadableOnePrintsNothing) {
  const Json positional_ticket = positional(prebill_ticket());
  struct Case {
    const char* label;
    Json request;
    std::string refusal;
  };
  // Each message names the path down to the bad value, with the index for list items. 12.0 is
  // refused as a sale id because a number written with a fraction is not an integer, even when it
  // is whole. A ticket may come as an array in a pre-bill but not in a receipt, and payments may
  // be missing but not null.
  const Case cases[] = {
      {"sale id with a fraction", edited(prebill_request(), [](Json& r) { r["ticket_data"]["sale_id"] = 12.0; }),
       "Dato inválido en «request.ticket_data.sale_id» del comando print_remote_prebill: se esperaba un número entero y llegó un número"},
      {"receipt ticket as an array", edited(receipt_request(), [&](Json& r) { r["ticket_data"] = positional_ticket; }),
       "Dato inválido en «request.ticket_data» del comando print_remote_receipt: se esperaba un objeto y llegó una lista"},
      {"receipt payments null", edited(receipt_request(), [](Json& r) { r["ticket_data"]["payments"] = nullptr; }),
       "Dato inválido en «request.ticket_data.payments» del comando print_remote_receipt: se esperaba una lista y llegó un valor nulo"},
      {"receipt without items", edited(receipt_request(), [](Json& r) { r["ticket_data"].erase("items"); }),
       "Dato inválido en «request.ticket_data.items» del comando print_remote_receipt: es obligatorio y no llegó"},
      {"request without printer", edited(prebill_request(), [](Json& r) { r.erase("printer_id"); }),
       "Dato inválido en «request.printer_id» del comando print_remote_prebill: es obligatorio y no llegó"},
      {"pre-bill array of one element", edited(prebill_request(), [](Json& r) { r["ticket_data"] = Json::array({42}); }),
       "Dato inválido en «request.ticket_data» del comando print_remote_prebill: se esperaba una lista de 12 elementos y llegó una de 2"},
      {"item array too long",
       edited(prebill_request(), [](Json& r) { r["ticket_data"]["items"][0] = Json::array({"a", 1, 1, 1, 1}); }),
       "Dato inválido en «request.ticket_data.items[0]» del comando print_remote_prebill: la lista trae 5 elementos, más de los esperados"},
      {"request array short", Json::array({7, 5, 42}),
       "Dato inválido en «request» del comando print_remote_prebill: se esperaba una lista de 11 elementos y llegó una de 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refusal(command_of(c.request), c.request), c.refusal);
  }
}

TEST_F(RemoteTicketTest, ThePositionalAndKeyedFormsReadTheSameTicket) {
  Json by_positions = positional(prebill_ticket());
  // Position 4 is the item list, after sale_id, ref, table and customer. Only its second item
  // becomes an array, so keyed and positional items are mixed within one list.
  by_positions[4][1] = Json::array({"Pan de yuca", 0.5, 3, 1.5});
  // The fixture's ordered JSON is written out and parsed again because the decoder takes the
  // program's own JSON type.
  const auto keyed = json::decode<remote_prebill::PrebillTicket>(json::Json::parse(prebill_ticket().dump()));
  const auto by_position = json::decode<remote_prebill::PrebillTicket>(json::Json::parse(by_positions.dump()));
  ASSERT_TRUE(keyed.ok() && by_position.ok());
  EXPECT_EQ(by_position->items.size(), 4u);
  EXPECT_EQ(by_position->items[1].name, keyed->items[1].name);
  EXPECT_EQ(by_position->ref, keyed->ref);
  EXPECT_EQ(by_position->due, keyed->due);

  // One request gathers the tolerated differences: unknown keys are ignored, missing payments read
  // as an empty list, and the integer 12 reads as 12.0. A missing area_id and a null
  // impresora_logica_id both read as no value.
  Json extra = receipt_request();
  extra["unknown"] = 1;
  extra["ticket_data"]["unknown"] = 1;
  extra["ticket_data"].erase("payments");
  extra["ticket_data"]["subtotal"] = 12;
  extra.erase("area_id");
  extra["impresora_logica_id"] = nullptr;
  const auto read = json::decode<remote_prebill::RemoteReceiptRequest>(json::Json::parse(extra.dump()));
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_TRUE(read->ticket_data.payments.empty());
  EXPECT_EQ(read->ticket_data.subtotal, 12.0);
  EXPECT_FALSE(read->area_id);
  EXPECT_FALSE(read->impresora_logica_id);
}

TEST_F(RemoteTicketTest, EachBoundAcceptsItsEdgeAndRefusesJustPastIt) {
  const std::string name_1000(1000, 'n');
  // One digit short of the accepted length of 49. With a letter added the length is right, so that
  // case fails on the letter alone.
  const std::string digits_48(48, '7');
  struct Case {
    const char* label;
    bool receipt;
    std::function<void(Json&)> edit;  // on the request
    bool accepted;
  };
  // Turns an edit of the ticket into an edit of the whole request, so that the table can hold both
  // kinds in one field.
  auto ticket = [](auto f) { return [f](Json& r) { f(r["ticket_data"]); }; };
  // These items are worth nothing while the ticket still totals 12.5, and 1000 of them are
  // accepted: the item totals are not compared with the ticket's.
  auto items_of = [](int n) {
    Json items = Json::array();
    for (int i = 0; i < n; ++i) items.push_back(Json{{"name", "x"}, {"quantity", 1}, {"price", 0}, {"total", 0}});
    return items;
  };
  // As with the items, 50 payments of 0 are accepted beside a paid amount of 15, so their sum is
  // not compared either.
  auto payments_of = [](int n) {
    Json payments = Json::array();
    for (int i = 0; i < n; ++i) payments.push_back(Json{{"method", "Efectivo"}, {"amount", 0}});
    return payments;
  };
  // With 10 to pay and 4 paid, 6.014 prints as 6.01, one cent from 6.00, and passes; 6.015 prints
  // two cents off and fails. Overpaying makes the expected due 0, not a negative amount. Names are
  // limited in bytes (500 "ñ" fill the 1000), but payment methods in characters (100 "é" pass with
  // 200 bytes). An access key of only spaces counts as none.
  const Case cases[] = {
      {"receipt as pre-bill", false, [](Json& r) { r["documentType"] = "recibo"; }, false},
      {"other role", false, [](Json& r) { r["tipo"] = "comandas"; }, false},
      {"sale id 0", false, [](Json& r) { r["sale_id"] = 0; r["ticket_data"]["sale_id"] = 0; }, false},
      {"sale ids differ", false, [](Json& r) { r["sale_id"] = 43; }, false},
      {"blank event id", false, [](Json& r) { r["event_id"] = " \u3000"; }, false},
      {"1000 items", false, ticket([&](Json& t) { t["items"] = items_of(1000); }), true},
      {"1001 items", false, ticket([&](Json& t) { t["items"] = items_of(1001); }), false},
      {"no items", false, ticket([&](Json& t) { t["items"] = Json::array(); }), false},
      {"same area twice", false, [](Json& r) { r["area_id"] = 11; r["impresora_logica_id"] = 11; }, true},
      {"two areas", false, [](Json& r) { r["area_id"] = 11; r["impresora_logica_id"] = 12; }, false},
      {"area 0", false, [](Json& r) { r["area_id"] = 0; }, false},
      // What is due is compared as printed, one cent of slack.
      {"due prints a cent off", false, ticket([](Json& t) { t["total"] = 10; t["paid_amount"] = 4; t["due"] = 6.014; }), true},
      {"due prints two cents off", false, ticket([](Json& t) { t["total"] = 10; t["paid_amount"] = 4; t["due"] = 6.015; }), false},
      {"0.011 apart but printed 10.01 against 9.99", false,
       ticket([](Json& t) { t["total"] = 10.005; t["paid_amount"] = 0; t["due"] = 9.994; }), false},
      {"overpaid", false, ticket([](Json& t) { t["total"] = 10; t["paid_amount"] = 12; t["due"] = 0; }), true},
      {"largest amount", false,
       ticket([](Json& t) { t["total"] = 999999999.99; t["shipping"] = 999999999.99; t["due"] = 999999999.99; }), true},
      {"amount too large", false, ticket([](Json& t) { t["shipping"] = 1000000000; }), false},
      {"negative amount", false, ticket([](Json& t) { t["discount"] = -0.01; }), false},
      {"negative zero", false, ticket([](Json& t) { t["discount"] = -0.0; }), true},
      {"smallest quantity", false, ticket([](Json& t) { t["items"][0]["quantity"] = 0.000001; }), true},
      {"largest quantity", false, ticket([](Json& t) { t["items"][0]["quantity"] = 999999; }), true},
      {"quantity 0", false, ticket([](Json& t) { t["items"][0]["quantity"] = 0; }), false},
      {"quantity too large", false, ticket([](Json& t) { t["items"][0]["quantity"] = 1000000; }), false},
      {"item price too large", false, ticket([](Json& t) { t["items"][0]["price"] = 1000000000; }), false},
      {"name of spaces", false, ticket([](Json& t) { t["items"][0]["name"] = "   "; }), false},
      {"name of 1000 bytes", false, ticket([&](Json& t) { t["items"][0]["name"] = name_1000; }), true},
      {"name of 1001 bytes", false, ticket([&](Json& t) { t["items"][0]["name"] = name_1000 + "n"; }), false},
      {"name of 1000 bytes in 500 characters", false, ticket([&](Json& t) { t["items"][0]["name"] = repeated("ñ", 500); }), true},
      {"name of 1001 bytes in 501 characters", false,
       ticket([&](Json& t) { t["items"][0]["name"] = repeated("ñ", 500) + "n"; }), false},
      {"50 payments", true, ticket([&](Json& t) { t["payments"] = payments_of(50); }), true},
      {"51 payments", true, ticket([&](Json& t) { t["payments"] = payments_of(51); }), false},
      {"method of 100 characters in 200 bytes", true, ticket([&](Json& t) { t["payments"][0]["method"] = repeated("é", 100); }), true},
      {"method of 101 characters", true, ticket([](Json& t) { t["payments"][0]["method"] = std::string(101, 'a'); }), false},
      {"method blank", true, ticket([](Json& t) { t["payments"][0]["method"] = "  "; }), false},
      {"negative change", true, ticket([](Json& t) { t["change"] = -1; }), false},
      {"document number of 65", true, ticket([](Json& t) { t["doc_number"] = std::string(65, '1'); }), false},
      {"identity number of 20 trimmed", true, ticket([](Json& t) { t["customer_id_number"] = " " + std::string(20, '1') + " "; }), true},
      {"identity number of 21", true, ticket([](Json& t) { t["customer_id_number"] = std::string(21, '1'); }), false},
      {"access key of 48 digits", true, ticket([&](Json& t) { t["access_key"] = digits_48; }), false},
      {"access key with a letter", true, ticket([&](Json& t) { t["access_key"] = digits_48 + "a"; }), false},
      {"access key of spaces", true, ticket([](Json& t) { t["access_key"] = "   "; }), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json r = c.receipt ? receipt_request() : prebill_request();
    c.edit(r);
    const auto text = json::Json::parse(r.dump());
    // The bounds are checked directly, so accepted edges need no printer. Calling value() on the
    // result assumes that the job decodes, so an edit in this table may break a bound but not a
    // type.
    const bool valid =
        c.receipt ? remote_prebill::remote_request_valid(json::decode<remote_prebill::RemoteReceiptRequest>(text).value(),
                                                        remote_prebill::RemoteDocument::Receipt)
                  : remote_prebill::remote_request_valid(json::decode<remote_prebill::RemotePrebillRequest>(text).value(),
                                                        remote_prebill::RemoteDocument::Prebill);
    EXPECT_EQ(valid, c.accepted);
    // A refused job also goes through its command, to prove that the command applies the same
    // check and gives one general sentence whichever bound was broken.
    if (!c.accepted) {
      EXPECT_EQ(refusal(c.receipt ? "print_remote_receipt" : "print_remote_prebill", r),
                c.receipt ? kReceiptInvalid : kPrebillInvalid);
    }
  }
}

TEST_F(RemoteTicketTest, OnlyThisCompanysActiveStationPrintsTheJob) {
  const char* station_prebill = "La precuenta no pertenece a la empresa, sucursal o dispositivo de esta estación";
  const char* station_receipt = "El recibo no pertenece a la empresa, sucursal o dispositivo de esta estación";
  struct Case {
    const char* label;
    std::function<void()> setup;
    std::function<void(Json&)> edit;
  };
  // The first four cases change the job and the last three the station. In the last one the job
  // and the profile still name the same device; only the id stored for this computer differs, and
  // that is enough to refuse. Signing out is shown by user id 0, with the session row still there.
  const Case cases[] = {
      {"another company", [] {}, [](Json& r) { r["empresa_id"] = 8; }},
      {"a warehouse of another company", [] {}, [](Json& r) { r["warehouse_id"] = 6; }},
      {"an unknown warehouse", [] {}, [](Json& r) { r["warehouse_id"] = 99; }},
      {"another device", [] {}, [](Json& r) { r["device_id"] = "otro"; }},
      {"inactive profile", [this] { sql("UPDATE station_profiles_local SET is_active = 0 WHERE warehouse_id = 5"); },
       [](Json&) {}},
      {"signed out", [this] { sql("UPDATE auth_session SET user_id = 0 WHERE id = 1"); }, [](Json&) {}},
      {"this device's id no longer stored",
       [this] { sql("UPDATE app_meta SET value = 'otro' WHERE key = 'device_id'"); }, [](Json&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.setup();
    // Both documents go through the same checks and differ only in the sentence, so each case is
    // tried with both.
    for (Json r : {prebill_request(), receipt_request()}) {
      c.edit(r);
      EXPECT_EQ(refusal(r), r["documentType"] == "recibo" ? station_receipt : station_prebill);
    }
    // Puts back what the setups change, so that each case starts from a valid station. Without
    // this, one broken row would make the later cases pass for the wrong reason.
    sql("UPDATE station_profiles_local SET is_active = 1");
    sql("UPDATE auth_session SET user_id = 3 WHERE id = 1");
    sql("UPDATE app_meta SET value = '9b1d5c3e-0000-4000-8000-00000000ab12' WHERE key = 'device_id'");
  }
}

TEST_F(RemoteTicketTest, TheCashPrinterMustBeOneMappingAndAnInstalledQueue) {
  EXPECT_EQ(refusal(edited(prebill_request(), [](Json& r) { r["printer_id"] = "Caja2"; })),
            "La impresora de caja indicada no está configurada para esta sucursal y área");
  // Area 12 exists, but nothing is mapped to it yet, so naming it rules out the mapping of area 11
  // that would otherwise match.
  EXPECT_EQ(refusal(edited(prebill_request(), [](Json& r) { r["area_id"] = 12; })),
            "La impresora de caja indicada no está configurada para esta sucursal y área");
  // Three mappings that share the printer's name but must not count. If one did, the next answer
  // would be that the configuration is ambiguous and not that the printer is missing.
  mapping(13, "Caja1", "5");               // a logical printer of another company
  mapping(12, "Caja1", "6");               // another warehouse
  mapping(12, "Caja1", "5", 80, "comandas");  // another role
  // The name in the job is matched without its outer spaces and without regard to case. The
  // message shows the stored spelling, "Caja1", and not the one received.
  EXPECT_EQ(refusal(edited(prebill_request(), [](Json& r) { r["printer_id"] = " caja1 "; })),
            "La impresora de caja «Caja1» no existe en este equipo. Revise y publique su configuración.");
  s_cups->add_queue("CAJA1", "socket://127.0.0.1:9");
  EXPECT_EQ(refusal(prebill_request()),
            "La impresora de caja «Caja1» no existe en este equipo. Revise y publique su configuración.")
      << "the queue must carry the stored name byte for byte";
  // The scheduler's names ignore case: the queue goes before "Caja1" is added.
  run_capture("/usr/sbin/lpadmin -h '" + s_cups->socket() + "' -x CAJA1 2>&1");

  // This mapping does count: warehouse 5 now has two areas on the same printer, and a job that
  // names no area cannot choose between them.
  mapping(12, "Caja1", "5");
  EXPECT_EQ(refusal(prebill_request()),
            "La configuración de caja es ambigua. Revise los mapeos y publique el área lógica de la precuenta.");
  EXPECT_EQ(refusal(receipt_request()),
            "La configuración de caja es ambigua. Revise los mapeos y publique el área lógica del recibo.");
  // Naming area 12 settles the ambiguity. This call also creates the real "Caja1" queue, so it
  // must stay after the checks that need it missing.
  EXPECT_FALSE(printed("print_remote_prebill", edited(prebill_request(), [](Json& r) { r["area_id"] = 12; })).empty());
}

// The decoded rows up to the cut, one "align bold|text" line each.
std::string golden_rows(const nlohmann::json& decoded) {
  // Alignment and boldness are written before each text, so a golden file catches a change of
  // style as well as a change of words. Rows after the first cut are not included.
  std::string out;
  for (const auto& row : decoded["rows"]) {
    if (row["kind"] == "cut") break;
    out += std::to_string(row["align"].get<int>()) + (row["bold"].get<bool>() ? " b|" : "  |") +
           row["text"].get<std::string>() + "\n";
  }
  return out;
}

std::string golden_file(const std::string& name) {
  // A golden file that cannot be opened gives an empty text, which then shows up as a difference
  // from the printed rows.
  std::ifstream in(std::string(MQ_SOURCE_DIR) + "/tests/commands/restaurant/remote_prebill/golden/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(RemoteTicketTest, BothLayoutsOnBothPaperWidthsMatchTheirGoldenFiles) {
  for (const int paper : {58, 80}) {
    // Changes every mapping, so the width applies to whichever one the job resolves to.
    sql("UPDATE printer_mappings_local SET paper_width_mm = " + std::to_string(paper));
    for (const auto& [command, request] : {std::pair{"print_remote_prebill", prebill_request()},
                                           std::pair{"print_remote_receipt", receipt_request()}}) {
      // Drops the 13 characters of "print_remote_", so print_remote_prebill on 58 mm paper is
      // compared with prebill_58.txt.
      const std::string name = std::string(command).substr(13) + "_" + std::to_string(paper) + ".txt";
      SCOPED_TRACE(name);
      const auto decoded = decode_escpos(printed(command, request), m_dir);
      // Must stop the test when there are no rows, because back() below needs at least one.
      ASSERT_FALSE(decoded["rows"].empty());
      EXPECT_EQ(golden_rows(decoded), golden_file(name));
      // golden_rows stops at the first cut, so this is what checks that the ticket really ends
      // with one.
      EXPECT_EQ(decoded["rows"].back()["kind"], "cut");
    }
  }
}

TEST_F(RemoteTicketTest, ThePreBillAlwaysShowsWhatIsDueAndTheReceiptOnlyAboveHalfACent) {
  // The lines looked for here are printed in bold, so keeping only the bold rows gives a short
  // list in which a missing or extra amount is easy to see. Rows that carry no bold flag count as
  // not bold.
  const auto bold_rows = [&](const std::string& command, const Json& r) {
    std::vector<std::string> rows;
    const auto decoded = decode_escpos(printed(command, r), m_dir);
    for (const auto& row : decoded["rows"]) {
      if (row.value("bold", false)) rows.push_back(row["text"]);
    }
    return rows;
  };
  // A row on 80 mm paper has 48 columns: 9 for the label, 4 for the amount and 35 spaces between
  // them.
  const std::string paid_up = "Pendiente" + std::string(48 - 9 - 4, ' ') + "0.00";
  // The pre-bill is fully paid, and its due line is still printed, with 0.00.
  EXPECT_EQ(bold_rows("print_remote_prebill", edited(prebill_request(), [](Json& r) {
              r["ticket_data"]["paid_amount"] = 12.5;
              r["ticket_data"]["due"] = 0;
            })),
            (std::vector<std::string>{"PRECUENTA", "TOTAL" + std::string(48 - 5 - 5, ' ') + "12.50", paid_up}));
  // Paying 12.494 of 12.50 leaves 0.006, which is above half a cent and prints as 0.01. The change
  // is removed because less than the total was paid.
  EXPECT_EQ(bold_rows("print_remote_receipt", edited(receipt_request(), [](Json& r) {
              r["ticket_data"]["paid_amount"] = 12.494;
              r["ticket_data"]["due"] = 0.006;
              r["ticket_data"].erase("change");
            })),
            (std::vector<std::string>{"CUENTA", "TOTAL" + std::string(48 - 5 - 5, ' ') + "12.50",
                                      "Pendiente" + std::string(48 - 9 - 4, ' ') + "0.01"}));
}

TEST_F(RemoteTicketTest, NamesArriveInCodePage850AsPythonsCodecWritesThem) {
  // Every Latin-1 letter and sign but the no-break space (a blank where the
  // name wraps), then the folded ones.
  std::u32string chars;
  // Gives 95 characters, to which 11 from outside Latin-1 are added.
  for (char32_t c = 0xA1; c <= 0xFF; ++c) chars.push_back(c);
  chars += U"\u2013\u2014\u2018\u2019\u201A\u201C\u201D\u201E\u20AC\u0103\u010D";
  Json items = Json::array();
  std::vector<std::string> names;
  // Cuts the 106 characters into names of at most 20, five full ones and one of 6. They are kept
  // short so that each name stays on a row of its own, since whole rows are compared below.
  for (std::size_t at = 0; at < chars.size(); at += 20) {
    names.push_back(escpos::utf8_of(std::u32string_view(chars).substr(at, 20)));
    items.push_back(item(names.back(), 1, 0, 0));
  }
  // Works out the expected bytes without using the program's own encoder. Signs in the first set
  // print as "?" although code page 850 has them, and those in the second become a plain ASCII
  // character, such as "E" for the euro sign. The rest go through Python's cp850 codec, and what
  // it cannot encode, such as U+010D, also becomes "?".
  const std::string script =
      "import sys\n"
      "asked = set([0xA2] + list(range(0xA4, 0xA9)) + [0xAD, 0xAF, 0xB1, 0xB3, 0xB4, 0xB6, 0xB8, 0xB9, 0xBE, 0xD7,"
      " 0xF7])\n"
      "folded = {0x2013: '-', 0x2014: '-', 0x2018: \"'\", 0x2019: \"'\", 0x201A: \"'\", 0x201C: '\"',"
      " 0x201D: '\"', 0x201E: '\"', 0x20AC: 'E', 0x0103: 'a'}\n"
      "for name in sys.argv[1:]:\n"
      "    out = b''\n"
      "    for ch in name:\n"
      "        c = ord(ch)\n"
      "        if c in asked: out += b'?'\n"
      "        elif c in folded: out += folded[c].encode('ascii')\n"
      "        else:\n"
      "            try: out += ch.encode('cp850')\n"
      "            except UnicodeEncodeError: out += b'?'\n"
      "    print(out.hex())\n";
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before Python opens it.
  std::ofstream(m_dir.path() / "cp850.py") << script;
  // UTF-8 mode makes Python read its arguments as UTF-8 whatever the locale of the machine running
  // the tests.
  std::string command = "/usr/bin/python3 -X utf8 '" + (m_dir.path() / "cp850.py").string() + "'";
  // Single quotes are enough here because none of the characters is the ASCII apostrophe; adding
  // it to the list would break the command.
  for (const auto& name : names) command += " '" + name + "'";
  std::istringstream expected(run_capture(command));

  Json r = prebill_request();
  r["ticket_data"]["items"] = items;
  // The items are worth nothing, so the amounts are set to 0 as well. Total and due must change
  // together, or the job would be refused before printing.
  r["ticket_data"]["subtotal"] = 0;
  r["ticket_data"]["tax"] = 0;
  r["ticket_data"]["total"] = 0;
  r["ticket_data"]["due"] = 0;
  const auto decoded = decode_escpos(printed("print_remote_prebill", r), m_dir);
  std::vector<std::string> raw;
  for (const auto& row : decoded["rows"]) raw.push_back(row.value("raw", ""));
  std::vector<std::string> expected_rows;
  for (std::string line; std::getline(expected, line);) expected_rows.push_back(line);
  // Expects one line of hex for each name. If Python is missing or the script fails, the test
  // stops here and does not compare against an incomplete list.
  ASSERT_EQ(expected_rows.size(), names.size()) << "the codec check did not run";
  for (const auto& line : expected_rows) {
    SCOPED_TRACE(line);
    // Each expected line must equal the raw bytes of some printed row. The order is not checked,
    // and the other rows of the ticket are ignored.
    EXPECT_NE(std::find(raw.begin(), raw.end(), line), raw.end());
  }
}

}  // namespace
}  // namespace mq::testing
