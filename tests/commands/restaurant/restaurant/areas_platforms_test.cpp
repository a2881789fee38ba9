// Kitchen areas and delivery platforms: names trimmed, the in-use refusal
// that keeps an area's mappings, a foreign or unknown area leaving every
// mapping alone, the built-ins seeded once, the commission held to 0..100.
#include <gtest/gtest.h>

#include <string>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

// These tests work on two tables, the areas and the mappings that tie an area to an operating
// system printer. Rows the session could not create itself, such as an area of company 2, are
// inserted by SQL; the command under test then has to tell them apart by company.
class KitchenAreas : public RestaurantFixture {
 protected:
  // Nothing here checks that the area exists, which one test uses to leave a mapping whose area
  // has no row. The printer name is spliced between single quotes, so it must not contain one.
  void add_mapping(std::int64_t area, const char* printer) {
    exec(fmt::format("INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, updated_at) "
                     "VALUES ({}, '{}', 'x')",
                     area, printer));
  }
  // Both tables go into one string, so comparing two dumps catches a lost mapping as well as a
  // changed area.
  std::string areas_dump() { return dump({"logical_printers_local", "printer_mappings_local"}); }
};

TEST_F(KitchenAreas, CreateUpdateAndListInByteOrder) {
  const Json first = ok("create_logical_printer", Json{{"name", "  cocina "}, {"color", "#ef4444"}});
  EXPECT_EQ(first, (Json{{"remote_id", 1}, {"name", "cocina"}, {"color", "#ef4444"}}));
  // Company 2 takes id 7 by hand. The next area created for the session's company gets 8, so new
  // ids follow the highest one in the whole table and not the highest of the company.
  exec("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (7, 2, 'Caja', 'x')");
  const Json next = ok("create_logical_printer", Json{{"name", "Bar"}, {"color", nullptr}});
  EXPECT_EQ(next, (Json{{"remote_id", 8}, {"name", "Bar"}, {"color", nullptr}}));

  // The update answers null, so its effect has to be read back by SQL. A null color is a value
  // here: it clears the stored #ef4444 instead of leaving it as it was.
  EXPECT_EQ(ok("update_logical_printer", Json{{"remoteId", 1}, {"name", " Cocina fria "}, {"color", nullptr}}),
            Json());
  EXPECT_EQ(text_of("SELECT name || '|' || COALESCE(color, 'NULL') FROM logical_printers_local WHERE remote_id = 1"),
            "Cocina fria|NULL");
  // Upper case before lower case; another company's row is listed too.
  exec("UPDATE logical_printers_local SET name = 'cocina' WHERE remote_id = 1");
  // Names compare by byte value: B is 0x42, C is 0x43 and c is 0x63, which puts cocina last.
  const Json list = ok("fetch_logical_printers");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "Bar");
  EXPECT_EQ(list[1]["name"], "Caja");
  EXPECT_EQ(list[2]["name"], "cocina");
}

// The three areas have one role each: 1 is held by a product, 2 is free and takes the blank-name
// update, and 3 belongs to company 2 and has a mapping that must survive.
TEST_F(KitchenAreas, RefusalsChangeNothing) {
  exec("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES "
       "(1, 1, 'Cocina', 'x'), (2, 1, 'Bar', 'x'), (3, 2, 'Ajena', 'x')");
  add_mapping(1, "cocina-lp");
  add_mapping(3, "ajena-lp");
  // This link from the product is what puts area 1 in use; its printer mapping would not by itself
  // block the delete, as the next test shows.
  exec("UPDATE products_local SET impresora_logica_id = 1 WHERE remote_id = " + std::to_string(kBurger));
  struct Case {
    const char* command;
    Json args;
    const char* sentence;
  };
  // Blank names are tried with a tab as well as a space, so trimming must strip both. Ids 3 and 99
  // expect the same sentence: a foreign area is answered exactly like one that does not exist.
  const Case cases[] = {
      {"create_logical_printer", Json{{"name", " \t"}, {"color", nullptr}}, "El nombre del área es requerido"},
      {"update_logical_printer", Json{{"remoteId", 2}, {"name", " "}, {"color", nullptr}},
       "El nombre del área es requerido"},
      {"update_logical_printer", Json{{"remoteId", 3}, {"name", "Mia"}, {"color", nullptr}}, "Área no encontrada"},
      {"update_logical_printer", Json{{"remoteId", 99}, {"name", "Mia"}, {"color", nullptr}}, "Área no encontrada"},
      {"delete_logical_printer", Json{{"remoteId", 1}},
       "Hay productos o combos usando esta área. Reasígnalos antes de eliminarla."},
      // Another company's area keeps its row and its mappings.
      {"delete_logical_printer", Json{{"remoteId", 3}}, "Área no encontrada"},
      {"delete_logical_printer", Json{{"remoteId", 99}}, "Área no encontrada"},
  };
  const std::string before = areas_dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + c.args.dump());
    EXPECT_EQ(refused(c.command, c.args), c.sentence);
    // Each case is compared with the one dump taken before the loop, so a write by an earlier
    // refusal would also show in the cases after it.
    EXPECT_EQ(areas_dump(), before);
  }
  // Signing out comes last because the cases above need a session. The name sent afterwards is a
  // valid one, which leaves the missing session as the reason for the refusal.
  sign_out();
  EXPECT_EQ(refused("create_logical_printer", Json{{"name", "Bar"}, {"color", nullptr}}), "Sin sesion activa");
}

TEST_F(KitchenAreas, DeleteTakesTheMappingsOfEveryWarehouse) {
  exec("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (1, 1, 'Cocina', 'x')");
  add_mapping(1, "cocina-a");
  add_mapping(1, "cocina-b");
  // This mapping points to another area, so its survival shows that the delete filters by area and
  // does not empty the table.
  add_mapping(2, "otra");
  // A deleted product and another company's product do not hold the area.
  exec("UPDATE products_local SET impresora_logica_id = 1, deleted_at = 'x' WHERE remote_id = " +
       std::to_string(kBurger));
  exec("INSERT INTO products_local (remote_id, local_id, empresa_id, name, type_product, impresora_logica_id, "
       "updated_at) VALUES (900, 'p-900', 2, 'Ajeno', '1', 1, 'x')");
  EXPECT_EQ(ok("delete_logical_printer", Json{{"remoteId", 1}}), Json());
  EXPECT_EQ(count("logical_printers_local"), 0);
  EXPECT_EQ(text_of("SELECT group_concat(os_printer_name) FROM printer_mappings_local"), "otra");
  // The row is removed and not merely marked, as the count of 0 shows, so a second delete is
  // refused as not found.
  EXPECT_EQ(refused("delete_logical_printer", Json{{"remoteId", 1}}), "Área no encontrada");
}

class DeliveryPlatforms : public RestaurantFixture {
 protected:
  // Changing a platform is a company setting.
  void SetUp() override {
    RestaurantFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function only. Without this check the
    // grant would still run on a fixture that was not fully set up.
    if (HasFatalFailure()) return;
    grant({"setting_system"});
  }
  // The id is passed as Json so that a test can send null. Null and 0 both create a platform,
  // while the id of a stored row edits that row.
  static Json save_args(Json remote_id, const char* name, double commission, bool active = true) {
    return Json{{"remoteId", std::move(remote_id)}, {"name", name}, {"commissionPercentage", commission},
                {"isActive", active}, {"logoPath", nullptr}};
  }
  // Joins the names in the order the command lists them, and gives an empty string for an empty
  // list. Calling it is not a pure read: with a session, the listing may seed built-ins first.
  std::string names(bool all) {
    std::string joined;
    for (const Json& p : ok("fetch_delivery_platforms", Json{{"all", all}})) {
      joined += (joined.empty() ? "" : ",") + p["name"].get<std::string>();
    }
    return joined;
  }
};

TEST_F(DeliveryPlatforms, BuiltInsAreSeededOnceSwitchedOff) {
  // The list is empty although this same call has just stored three rows: without the all flag,
  // platforms that are switched off are left out.
  EXPECT_EQ(ok("fetch_delivery_platforms"), Json::array());
  // The inner select fixes the order in which rows are joined. A NULL in one of the joined columns
  // would make that row's text NULL and group_concat would skip it, so the match also shows that
  // none of them is NULL.
  EXPECT_EQ(text_of("SELECT group_concat(platform_key || ':' || name || ':' || logo_path || ':' || "
                    "commission_percentage || ':' || is_active, ' ') FROM (SELECT * FROM delivery_platforms_local "
                    "ORDER BY remote_id)"),
            "pedidosya:PedidosYa:/images/delivery-platforms/pedidosya.png:0.0:0 "
            "ubereats:Uber Eats:/images/delivery-platforms/ubereats.png:0.0:0 "
            "rappi:Rappi:/images/delivery-platforms/rappi.png:0.0:0");
  // Saved as active by the helper's default, which is why it alone appears when the all flag is
  // false.
  ok("save_delivery_platform", save_args(nullptr, "  didi ", 10));
  EXPECT_EQ(names(true), "PedidosYa,Rappi,Uber Eats,didi");
  EXPECT_EQ(names(false), "didi");

  // A deleted built-in stays deleted: no listing seeds it again.
  const std::int64_t rappi = int_of("SELECT remote_id FROM delivery_platforms_local WHERE platform_key = 'rappi'");
  EXPECT_EQ(ok("delete_delivery_platform", Json{{"remoteId", rappi}}), Json());
  EXPECT_EQ(names(true), "PedidosYa,Uber Eats,didi");
  // Three built-ins and didi make 4, so the deleted rappi row is still stored and only marked as
  // deleted.
  EXPECT_EQ(count("delivery_platforms_local"), 4);
  // Switched on again, it stays out of every list.
  EXPECT_EQ(ok("update_delivery_platform_status",
               Json{{"remoteId", rappi}, {"isActive", true}, {"commissionPercentage", 5}}),
            Json());
  EXPECT_EQ(names(true), "PedidosYa,Uber Eats,didi");

  // Without a session nothing is seeded or stored under company 0, where it
  // would serve every company.
  sign_out();
  // The dump is taken after signing out and compared after four calls. The listing is not refused
  // like the other three: it answers an empty list, even though the table holds rows.
  const std::string before = dump({"delivery_platforms_local"});
  EXPECT_EQ(names(true), "");
  EXPECT_EQ(refused("save_delivery_platform", save_args(nullptr, "Propia", 1)), "Sin sesion activa");
  EXPECT_EQ(refused("update_delivery_platform_status",
                    Json{{"remoteId", rappi}, {"isActive", false}, {"commissionPercentage", 1}}),
            "Sin sesion activa");
  EXPECT_EQ(refused("delete_delivery_platform", Json{{"remoteId", rappi}}), "Sin sesion activa");
  EXPECT_EQ(dump({"delivery_platforms_local"}), before);
}

// The seeding is the list's one best-effort write: a failed insert or count
// ends it, the list is answered as stored, and no built-in is seeded twice.
TEST_F(DeliveryPlatforms, AFailedSeedingAnswersTheListAsStored) {
  ok("save_delivery_platform", save_args(nullptr, "Propia", 10));
  exec("CREATE TRIGGER no_seed BEFORE INSERT ON delivery_platforms_local WHEN NEW.platform_key = 'ubereats' "
       "BEGIN SELECT RAISE(ABORT, 'lleno'); END");
  // The built-ins are inserted in the order pedidosya, ubereats, rappi. The abort on the second
  // keeps the first and stops before the third, so one built-in is listed beside the company's own
  // platform.
  EXPECT_EQ(names(true), "PedidosYa,Propia");
  exec("DROP TRIGGER no_seed");
  // With this column unreadable the seeding cannot tell which built-ins exist, so it adds none.
  // The list needs the column too, and that failed read is what refuses the command; the count
  // below is still 2.
  fail_reads_of("delivery_platforms_local", "platform_key");
  EXPECT_EQ(refused("fetch_delivery_platforms", Json{{"all", true}}),
            "Error leyendo plataformas de delivery: la base de datos no autorizó la operación.");
  allow_reads();
  EXPECT_EQ(count("delivery_platforms_local"), 2);
  // Only the two missing built-ins were added. Propia comes after Uber Eats although P sorts
  // before U: built-ins are listed ahead of the company's own platforms.
  EXPECT_EQ(names(true), "PedidosYa,Rappi,Uber Eats,Propia");
}

TEST_F(DeliveryPlatforms, CommissionIsHeldBetweenZeroAndAHundred) {
  struct Case {
    double given;
    double stored;
  };
  // Covers a value above the range, one below, a fraction that must stay unrounded, and the upper
  // limit itself.
  for (const Case c : {Case{150, 100}, Case{-5, 0}, Case{12.5, 12.5}, Case{100, 100}}) {
    SCOPED_TRACE(c.given);
    // Id 0 creates a new row on each pass, so the cases do not overwrite one another. Its key is
    // null because only the built-ins carry one.
    const Json saved = ok("save_delivery_platform", save_args(0, "Propia", c.given));
    EXPECT_EQ(saved["commission_percentage"].get<double>(), c.stored);
    EXPECT_EQ(saved["platform_key"], Json());
    const std::int64_t id = saved["remote_id"].get<std::int64_t>();
    EXPECT_EQ(real_of(fmt::format("SELECT commission_percentage FROM delivery_platforms_local WHERE remote_id = {}",
                                  id)),
              c.stored);
    // The status command must clamp as well, so it gets the negated value: 150, 12.5 and 100 turn
    // negative and are stored as 0, while -5 turns into 5 and is kept.
    ok("update_delivery_platform_status", Json{{"remoteId", id}, {"isActive", false}, {"commissionPercentage", -c.given}});
    EXPECT_EQ(real_of(fmt::format("SELECT commission_percentage FROM delivery_platforms_local WHERE remote_id = {}",
                                  id)),
              -c.given < 0 ? 0 : (-c.given > 100 ? 100 : -c.given));
  }
}

TEST_F(DeliveryPlatforms, EditKeepsTheKeyAndForeignRowsAreNotFound) {
  // Called for its side effect: the listing seeds the built-ins, and without it the lookup below
  // would find no pedidosya row.
  ok("fetch_delivery_platforms");
  const std::int64_t pedidosya =
      int_of("SELECT remote_id FROM delivery_platforms_local WHERE platform_key = 'pedidosya'");
  Json edit = save_args(pedidosya, " Pedidos Ya ", 18);
  // The leading space is deliberate. The name is trimmed, but the logo path is stored exactly as
  // sent.
  edit["logoPath"] = " /logo.png";
  // The request carries no key, so the pedidosya in the answer comes from the stored row.
  const Json saved = ok("save_delivery_platform", edit);
  EXPECT_EQ(saved, (Json{{"remote_id", pedidosya}, {"platform_key", "pedidosya"}, {"name", "Pedidos Ya"},
                         {"logo_path", " /logo.png"}, {"commission_percentage", 18.0}, {"is_active", true}}));

  exec("INSERT INTO delivery_platforms_local (remote_id, empresa_id, name, updated_at) VALUES (77, 2, 'Ajena', 'x')");
  const std::string before = dump({"delivery_platforms_local"});
  // Saving words its refusal differently from the status change and the delete, so each sentence
  // is compared in full.
  EXPECT_EQ(refused("save_delivery_platform", save_args(77, "Mia", 1)), "Plataforma de delivery no encontrada");
  EXPECT_EQ(refused("update_delivery_platform_status",
                    Json{{"remoteId", 77}, {"isActive", true}, {"commissionPercentage", 1}}),
            "Plataforma no encontrada");
  EXPECT_EQ(refused("delete_delivery_platform", Json{{"remoteId", 77}}), "Plataforma no encontrada");
  EXPECT_EQ(refused("save_delivery_platform", save_args(nullptr, "   ", 1)), "El nombre de la plataforma es requerido");
  EXPECT_EQ(dump({"delivery_platforms_local"}), before);
}

}  // namespace
}  // namespace mq
