// Vehicles: the plate rule against python3 over every code point, one live
// vehicle per plate, revival of the latest deleted row, paging and search,
// and the refusal to delete a vehicle that live orders name.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/selling/workshop/workshop.hpp"
#include "commands/selling/workshop/workshop_fixture.hpp"
#include "core/text/utf8.hpp"
#include "support/failing_statement.hpp"
#include "support/python_json.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Both sides produce one line per code point, which holds the letter or digit in capitals or
// nothing at all, and the two texts are compared whole. It needs python3 on the machine, and the
// expected text follows the Unicode data of the python3 that runs.
TEST(PlateRuleTest, EveryCodePointIsKeptAndUpperCasedAsPython3Does) {
  TempDir dir;
  const auto script = dir.path() / "plates.py";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before python3 reads it. Surrogates are skipped since they cannot be encoded as UTF-8, and
  // writing bytes keeps the locale's encoding out of the result.
  std::ofstream(script) << "import sys\n"
                           "out = []\n"
                           "for cp in range(0x110000):\n"
                           "    if 0xD800 <= cp <= 0xDFFF: continue\n"
                           "    out.append(''.join(ch for ch in chr(cp) if ch.isalnum()).upper())\n"
                           "sys.stdout.buffer.write('\\n'.join(out).encode())\n";
  const std::string expected = command_output("python3 " + script.string());
  std::string ours;
  std::vector<char32_t> points;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    // Must skip the same range as the script, or the lines after it would no longer pair up.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    // ours alone cannot tell whether a line came before: U+0000 is dropped and leaves it empty.
    // points then already has one entry, so the separator is still written.
    if (!ours.empty() || !points.empty()) ours += '\n';
    std::string one;
    text::append_utf8(one, cp);
    ours += workshop::normalize_plate(one);
    // Line n belongs to points[n], not to code point n: after the surrogate gap U+E000 sits at
    // index 0xD800.
    points.push_back(cp);
  }
  if (ours == expected) return;
  // Name the first code point where the two part.
  std::size_t line = 0, i = 0;
  // Newlines are counted only while the texts agree, so line ends as the number of the first line
  // that differs. The bounds also stop the walk when one text is merely the start of the other.
  while (i < ours.size() && i < expected.size() && ours[i] == expected[i]) {
    if (ours[i] == '\n') ++line;
    ++i;
  }
  // ours has one newline fewer than points has entries, as no code point keeps a newline of its
  // own, so the index is in range.
  ADD_FAILURE() << "first difference at U+" << std::hex << static_cast<std::uint32_t>(points.at(line));
}

// Capitals can be longer than what was typed: "straße" has six letters and gives the seven of
// "STRASSE". A plate of punctuation alone comes out empty, which the commands treat as no plate.
TEST(PlateRuleTest, WholePlates) {
  // The literal "a\xff" "b" is split because a hex escape takes in each hex digit that follows,
  // and b is one. The lone 0xFF is not valid UTF-8 and is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"  abc-123 ", "ABC123"}, {"ñu 12", "ÑU12"}, {"straße", "STRASSE"}, {"x²½Ⅻ", "X²½Ⅻ"},
      {"--", ""},               {"ŉ.1", "ʼN1"},     {"a\xff" "b", "AB"},   {"ﬁ 7", "FI7"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(workshop::normalize_plate(in), out) << in;
}

class VehiclesTest : public WorkshopFixture {
 protected:
  // client_id 0 stands for no client, filled in so that a test names only the fields it is about.
  Json save(Json request) {
    if (!request.contains("client_id")) request["client_id"] = 0;
    return ok("save_vehicle", {{"request", request}});
  }
  // Fills in the same default as save, so a refusal is not about a missing client_id.
  std::string save_refused(Json request) {
    if (!request.contains("client_id")) request["client_id"] = 0;
    return refused("save_vehicle", {{"request", request}});
  }
  // search is a Json so that a test can send null as well as text.
  Json page(const Json& search, std::int64_t number, std::int64_t size) {
    return ok("fetch_vehicles", {{"search", search}, {"page", number}, {"perPage", size}});
  }
  std::string vehicles_dump() { return dump({"vehicles_local"}); }
};

TEST_F(VehiclesTest, PlatesAreOnePerLiveVehicle) {
  exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) VALUES "
       "('cl-1', 40, 1, 'Luis', 't'), ('cl-2', 41, 1, 'Marta', 't')");
  // Only the plate is normalized; the brand keeps its spaces.
  const Json first = save({{"plate", " abc-123 "}, {"brand", " Kia "}, {"client_id", 40}, {"mileage", 1500.5}});
  EXPECT_EQ(first["plate"], "ABC123");
  EXPECT_EQ(first["brand"], " Kia ");
  EXPECT_EQ(first["client_name"], "Luis");  // by remote id without a local id
  EXPECT_EQ(first["open_work_orders"], 0);
  // Fixes the number of keys in the answer, so a field added to a vehicle has to be counted here
  // as well.
  EXPECT_EQ(first.size(), 15u);
  // The two ids disagree on purpose: 40 is Luis and cl-2 is Marta, and the local id wins.
  const Json by_local = save({{"plate", "B 1"}, {"client_id", 40}, {"client_local_id", "cl-2"}});
  EXPECT_EQ(by_local["client_name"], "Marta");

  // Taken ahead of three refusals: a new vehicle with a taken plate, an empty plate, and an edit
  // that would move B1 onto the first vehicle's plate.
  const std::string before = vehicles_dump();
  EXPECT_EQ(save_refused({{"plate", "ABC 123"}}), "Ya existe un vehículo activo con la placa ABC123.");
  EXPECT_EQ(save_refused({{"plate", "--"}}), "La placa es obligatoria.");
  EXPECT_EQ(save_refused({{"local_id", by_local["local_id"]}, {"plate", "abc123"}}),
            "Ya existe otro vehículo activo con la placa ABC123.");
  EXPECT_EQ(vehicles_dump(), before);

  // A vehicle does not collide with its own plate. The save replaces the whole row, so the brand,
  // left out of this request, becomes null.
  const Json same = save({{"local_id", first["local_id"]}, {"plate", "ABC123"}, {"model", "Rio"}});
  EXPECT_EQ(same["model"], "Rio");
  EXPECT_EQ(same["brand"], nullptr);
  EXPECT_EQ(ok("find_vehicle_by_plate", {{"plate", "abc 123"}})["local_id"], first["local_id"]);
  // A plate that normalizes to nothing and a plate nobody has both answer null, not an error.
  EXPECT_EQ(ok("find_vehicle_by_plate", {{"plate", "--"}}), nullptr);
  EXPECT_EQ(ok("find_vehicle_by_plate", {{"plate", "ZZZ"}}), nullptr);
  // Another company's vehicle with the plate stands in nobody's way.
  exec("INSERT INTO vehicles_local (local_id, empresa_id, plate, created_at, updated_at) "
       "VALUES ('other', 2, 'Q1', 't', 't')");
  EXPECT_EQ(save({{"plate", "q1"}})["plate"], "Q1");
}

// Read as "no vehicle", a failed plate check would let a plate be taken
// twice, and a failed count would answer a page of 0 vehicles.
TEST_F(VehiclesTest, AnUnreadablePlateCheckIsAnErrorNotAFreePlate) {
  const Json first = save({{"plate", "ABC123"}});
  const std::string checking = "Error consultando vehículos: la base de datos no autorizó la operación.";
  // The two saves take the two paths of the plate check, a new vehicle and an edit. XYZ1 is free,
  // so the edit can be refused only because the check could not be read.
  const std::pair<const char*, Json> calls[] = {
      {"save_vehicle", {{"request", {{"plate", "ABC123"}, {"client_id", 0}}}}},
      {"save_vehicle", {{"request", {{"local_id", first["local_id"]}, {"plate", "XYZ1"}, {"client_id", 0}}}}},
      {"find_vehicle_by_plate", {{"plate", "abc123"}}},
      {"fetch_vehicles", {{"search", nullptr}, {"page", 1}, {"perPage", 10}}},
  };
  for (const auto& [name, args] : calls) {
    // The page counts before it lists, so its failure carries the sentence of the count.
    const std::string sentence = std::string(name) == "fetch_vehicles"
                                     ? "Error contando vehículos: la base de datos no autorizó la operación."
                                     : checking;
    expect_refused_while_unreadable({name, "vehicles_local", "plate", sentence}, name, args, {"vehicles_local"});
  }
}

TEST_F(VehiclesTest, ANewSaveRevivesTheLatestDeletedRow) {
  // 'later' was deleted a day after 'older'. 'elsewhere' was deleted later still but belongs to
  // company 2, so a lookup that forgot the company would pick it.
  exec("INSERT INTO vehicles_local (local_id, empresa_id, plate, brand, created_at, updated_at, deleted_at) VALUES "
       "('older', 1, 'P1', 'Viejo', '2025-01-01T00:00:00Z', '2025-02-01T00:00:00Z', '2025-02-01T00:00:00Z'), "
       "('later', 1, 'P1', 'Nuevo', '2025-01-02T00:00:00Z', '2025-02-02T00:00:00Z', '2025-02-02T00:00:00Z'), "
       "('elsewhere', 2, 'P1', 'Otro', 't', '2025-02-03T00:00:00Z', '2025-02-03T00:00:00Z')");
  const Json revived = save({{"plate", "p-1"}, {"color", "rojo"}});
  EXPECT_EQ(revived["local_id"], "later");
  // The revived row keeps its id and creation time, while the other fields come from the request:
  // the colour is set and the old brand is cleared.
  EXPECT_EQ(revived["created_at"], "2025-01-02T00:00:00Z");
  EXPECT_EQ(revived["color"], "rojo");
  EXPECT_EQ(revived["brand"], nullptr);
  EXPECT_EQ(count("vehicles_local", "deleted_at IS NULL"), 1);
  // Deleted again, the same row comes back once more.
  ok("delete_vehicle", {{"localId", "later"}});
  EXPECT_EQ(save({{"plate", "P1"}})["local_id"], "later");
}

TEST_F(VehiclesTest, AnEditOfAnUnknownOrDeletedIdIsNotSaved) {
  // No row has this id, so there is nothing to read back after the save, and the refusal is that
  // of the read.
  EXPECT_EQ(save_refused({{"local_id", "nadie"}, {"plate", "X9"}}), "No se pudo cargar el vehículo guardado.");
  const Json v = save({{"plate", "D1"}});
  ok("delete_vehicle", {{"localId", v["local_id"]}});
  // The only row with plate D1 is the deleted one, so the plate check lets it pass and the refusal
  // comes from the deleted id.
  EXPECT_EQ(save_refused({{"local_id", v["local_id"]}, {"plate", "D1"}, {"notes", "n"}}),
            "No se pudo cargar el vehículo guardado.");
  // Refused, the edit keeps nothing: the row stays deleted and as it was.
  EXPECT_EQ(text_of("SELECT quote(notes) || '|' || (deleted_at IS NOT NULL) FROM vehicles_local"), "NULL|1");
  // Deleting an id that no row has is answered like a delete that worked.
  EXPECT_EQ(ok("delete_vehicle", {{"localId", "nadie"}}), nullptr);
}

TEST_F(VehiclesTest, ASaveWhoseAnswerCannotBeReadKeepsNothing) {
  const Json kept = save({{"plate", "K1"}, {"notes", "antes"}});
  // One request adds a row and the other changes one, since both writes must be undone when the
  // answer fails.
  const Json requests[] = {Json{{"plate", "N1"}}, Json{{"local_id", kept["local_id"]}, {"plate", "K2"}}};
  for (const Json& request : requests) {
    SCOPED_TRACE(request.dump());
    const std::string before = dump({"vehicles_local"});
    std::string error;
    {
      // Fails the statement that reads the saved vehicle back, after the write. The inner block
      // ends the failure before the dump below reads the table again.
      FailingStatement failing(database(), "FROM vehicles_local v WHERE v.local_id");
      error = save_refused(request);
    }
    EXPECT_EQ(error, "No se pudo cargar el vehículo guardado.");
    EXPECT_EQ(dump({"vehicles_local"}), before);
  }
}

TEST_F(VehiclesTest, PagesAreBoundedAndTheSearchCoversPlateBrandAndModel) {
  for (int i = 0; i < 3; ++i) {
    // A minute apart, because the list is ordered by latest change and equal times would leave the
    // order open.
    at(("2025-03-01T10:0" + std::to_string(i) + ":00Z").c_str());
    save({{"plate", "ABC1" + std::to_string(i)}, {"brand", i == 2 ? "abc-1 motors" : "Kia"}});
  }
  at("2025-03-01T10:05:00Z");
  save({{"plate", "ZZ9"}, {"model", "ABC-1 GT"}});
  // Page 0 and size 0 are both raised to 1, so four vehicles make four pages of one.
  const Json one = page(nullptr, 0, 0);
  EXPECT_EQ(one["current_page"], 1);
  EXPECT_EQ(one["vehicles"].size(), 1u);
  EXPECT_EQ(one["vehicles"][0]["plate"], "ZZ9");  // the latest change first
  EXPECT_EQ(one["total"], 4);
  EXPECT_EQ(one["total_pages"], 4);
  EXPECT_EQ(page("", 1, 500)["vehicles"].size(), 4u);
  // For the plate the search is normalized to ABC1, which finds ABC10, ABC11 and ABC12. ABC12 also
  // matches by its brand and is still counted once.
  const Json searched = page(" abc-1 ", 1, 10);
  EXPECT_EQ(searched["total"], 4);  // three plates by ABC1, the model by its text
  const Json brand = page("MOTORS", 1, 10);
  ASSERT_EQ(brand["vehicles"].size(), 1u);
  EXPECT_EQ(brand["vehicles"][0]["plate"], "ABC12");
  // A page past the end is answered as asked, empty, and not moved back to the last one.
  const Json none = page("nada", 3, 10);
  EXPECT_EQ(none["total"], 0);
  EXPECT_EQ(none["total_pages"], 0);
  EXPECT_EQ(none["current_page"], 3);
  // The rows to skip, about 9e18 times 100, do not fit in 64 bits. The page must come back empty
  // instead of wrapping round to some other offset.
  EXPECT_EQ(page(nullptr, 9000000000000000000, 100)["vehicles"].size(), 0u);
}

TEST_F(VehiclesTest, LiveOrdersKeepTheVehicleAndOnlyOpenOnesAreCounted) {
  const Json v = save({{"plate", "W1"}});
  const std::string id = v["local_id"].get<std::string>();
  // A billed order is live but no longer open: it is left out of the count and still blocks the
  // delete. The deleted order does neither.
  seed_order("wo-billed", id, "sale-1");
  seed_order("wo-deleted", id, "", true);
  EXPECT_EQ(ok("find_vehicle_by_plate", {{"plate", "W1"}})["open_work_orders"], 0);
  const std::string before = vehicles_dump();
  EXPECT_EQ(refused("delete_vehicle", {{"localId", id}}),
            "No se puede eliminar: el vehículo tiene órdenes de trabajo asociadas.");
  EXPECT_EQ(vehicles_dump(), before);
  seed_order("wo-open", id);
  EXPECT_EQ(ok("find_vehicle_by_plate", {{"plate", "W1"}})["open_work_orders"], 1);
  // Removes the billed and the open order and leaves the deleted one, which must not hold the
  // vehicle back.
  exec("DELETE FROM work_orders_local WHERE deleted_at IS NULL");
  EXPECT_EQ(ok("delete_vehicle", {{"localId", id}}), nullptr);
  EXPECT_EQ(ok("find_vehicle_by_plate", {{"plate", "W1"}}), nullptr);
}

}  // namespace
}  // namespace mq::testing
