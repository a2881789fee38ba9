// Photos and deposits of an order: the data-URL form and size at their
// boundaries, six live photos at most, and each deposit refusal, the box
// under both cash controls and the client's balance after each deposit.
#include <gtest/gtest.h>

#include <string>

#include "commands/selling/sales/sale_fixture.hpp"
#include "commands/selling/workshop/workshop_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Seeds one order for each client situation a deposit can meet, and names it after the client
// where that client is the point, as in wo-cl-ghost. Beside them stand a billed order, a deleted
// one and one without a client, which the photo tests use too.
class WorkOrderExtrasTest : public WorkshopFixtureOn<SaleFixture> {
 protected:
  void SetUp() override {
    WorkshopFixtureOn<SaleFixture>::SetUp();
    if (HasFatalFailure()) return;
    add_client("cl-ana", 40, "Ana", "0102030405");
    // The three cl-cf clients are each a final consumer by a single sign, the name in mixed case,
    // the number or the kind, so each rule is tested without help from the other two.
    add_client("cl-cf-name", 41, "cliente CONSUMIDOR final", "0102030406");
    add_client("cl-cf-dni", 42, "Sin nombre", "9999999999999");
    // Inserted by hand because add_client is given no dni_kind.
    exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, dni_kind, updated_at) "
         "VALUES ('cl-cf-kind', 43, 1, 'Tipo', '0102030407', '07', 'x')");
    exec("INSERT INTO vehicles_local (local_id, empresa_id, plate, created_at, updated_at) "
         "VALUES ('veh-1', 1, 'ABC123', 't', 't')");
    seed_order("wo-ana", "veh-1");
    seed_order("wo-billed", "veh-1", "venta-1");
    seed_order("wo-gone", "veh-1", "", true);
    seed_order("wo-none", "veh-1");
    // The spaces around the id are deliberate: a deposit must still find the client and store the
    // id as cl-ana. wo-none is left out and keeps no client.
    exec("UPDATE work_orders_local SET client_local_id = ' cl-ana ' WHERE local_id IN ('wo-ana', 'wo-billed', "
         "'wo-gone')");
    // cl-ghost has no row in clients_local, so its order names a client who cannot be found.
    for (const char* client : {"cl-ghost", "cl-cf-name", "cl-cf-dni", "cl-cf-kind"}) {
      const std::string id = std::string("wo-") + client;
      seed_order(id, "veh-1");
      exec("UPDATE work_orders_local SET client_local_id = '" + std::string(client) + "' WHERE local_id = '" + id +
           "'");
    }
    // Added as inactive, so that a method which exists and is still refused can be told from an
    // unknown one.
    add_method(33, "Cheque", "cheque", false);
  }
  // The caption is null, which is accepted; a test that needs one sets it on the result.
  Json photo_args(const std::string& order, const std::string& image) {
    return Json{{"workOrderLocalId", order}, {"imageData", image}, {"caption", nullptr}};
  }
  Json deposit_args(const std::string& order, std::int64_t method, double amount) {
    return Json{{"workOrderLocalId", order}, {"paymentMethodId", method}, {"amount", amount}, {"notes", "abono"}};
  }
};

// The type x-png makes the limit exact: its prefix of 24 bytes leaves 2097128, which is 524282
// quads of four. With plain png the prefix is 22 bytes, and the rest would not divide by four.
TEST_F(WorkOrderExtrasTest, APhotoIsABase64ImageDataUrlWithinTheSizeLimit) {
  constexpr const char* kInvalid = "Imagen inválida.";
  // 24 bytes of prefix and whole base64 quads: exactly 2 MiB in all.
  const std::string at_limit = "data:image/x-png;base64," + std::string(2 * 1024 * 1024 - 24, 'A');
  // A null sentence marks an image that must be stored. The form is strict: lower case only, no
  // parameter before base64, no blank, padding only at the end. The case over the limit adds one
  // whole quad, so its form stays valid and only its size can refuse it.
  const std::pair<std::string, const char*> cases[] = {
      {"data:image/png;base64,AQID", nullptr},
      {"data:image/svg+xml;base64,AQ==", nullptr},
      {"data:image/vnd.ms-photo;base64,AQI=", nullptr},
      {at_limit, nullptr},
      {at_limit + "AAAA", "La imagen supera el tamaño máximo permitido."},
      {"DATA:IMAGE/PNG;base64,AQID", kInvalid},
      {"data:text/plain;base64,AQID", kInvalid},
      {"data:image/", kInvalid},
      {"data:imag", kInvalid},
      {"", kInvalid},
      {"data:image/;base64,AQID", kInvalid},
      {"data:image/p ng;base64,AQID", kInvalid},
      {"data:image/png,AQID", kInvalid},
      {"data:image/png;charset=x;base64,AQID", kInvalid},
      {"data:image/png;base64,", kInvalid},
      {"data:image/png;base64,AQI", kInvalid},
      {"data:image/png;base64,AQ==AQ==", kInvalid},
      {"data:image/png;base64,AQID\"><script>", kInvalid},
      {"data:image/png;base64, AQID", kInvalid},
  };
  for (const auto& [image, sentence] : cases) {
    // Cut to 48 characters, or a failure would print a trace of 2 MiB.
    SCOPED_TRACE(image.substr(0, 48));
    const std::string before = dump({"work_order_images_local"});
    if (sentence == nullptr) {
      const Json stored = ok("add_work_order_image", photo_args("wo-ana", image));
      EXPECT_EQ(stored["image_data"], image);
      // Removes the photo again, so the limit of six per order never comes into play here.
      ok("delete_work_order_image", {{"localId", stored["local_id"]}});
    } else {
      EXPECT_EQ(refused("add_work_order_image", photo_args("wo-ana", image)), sentence);
      EXPECT_EQ(dump({"work_order_images_local"}), before);
    }
  }
}

TEST_F(WorkOrderExtrasTest, SixLivePhotosAtMost) {
  const std::string image = "data:image/jpeg;base64,/9j/";
  Json args = photo_args("wo-billed", image);  // a billed order takes photos too
  args["caption"] = "frente";
  const Json first = ok("add_work_order_image", args);
  // Compared as text, which fixes the names, the order and the number of the keys in the answer.
  EXPECT_EQ(first.dump(), R"({"local_id":")" + first["local_id"].get<std::string>() +
                              R"(","image_data":"data:image/jpeg;base64,/9j/","caption":"frente","created_at":")" +
                              kNowText + R"("})");
  // Five more make six with the first, the last number allowed.
  for (int i = 1; i < 6; ++i) ok("add_work_order_image", photo_args("wo-billed", image));
  EXPECT_EQ(refused("add_work_order_image", photo_args("wo-billed", image)), "Máximo 6 imágenes por orden.");
  // The second delete of the same photo and the delete of an unknown one are answered like the
  // first, with null and no error.
  EXPECT_EQ(ok("delete_work_order_image", {{"localId", first["local_id"]}}), nullptr);
  EXPECT_EQ(ok("delete_work_order_image", {{"localId", first["local_id"]}}), nullptr);
  EXPECT_EQ(ok("delete_work_order_image", {{"localId", "nadie"}}), nullptr);
  // One place was freed, so one photo fits and the next is refused again. That also shows that
  // deleting the same photo twice did not free two places.
  const Json seventh = ok("add_work_order_image", photo_args("wo-billed", image));
  EXPECT_EQ(refused("add_work_order_image", photo_args("wo-billed", image)), "Máximo 6 imágenes por orden.");
  const Json images = ok("get_work_order", {{"localId", "wo-billed"}})["images"];
  // Seven were added and one deleted, so six are listed, with the last one added at the end.
  ASSERT_EQ(images.size(), 6u);
  EXPECT_EQ(images[5]["local_id"], seventh["local_id"]);
  // Another order counts its own photos; an order no row has is refused by the key.
  ok("add_work_order_image", photo_args("wo-ana", image));
  // "nadie" has no photos, so the count lets it pass, and it is the insert that fails on the
  // missing order.
  EXPECT_EQ(refused("add_work_order_image", photo_args("nadie", image)),
            "Error guardando imagen: el registro depende de otro que no existe.");
  // A count that cannot be read stores nothing.
  const std::string before = dump({"work_order_images_local"});
  fail_reads_of("work_order_images_local", "deleted_at");
  const std::string unreadable = refused("add_work_order_image", photo_args("wo-none", image));
  // Reads are allowed again before the dump below, which needs the same table.
  allow_reads();
  // rfind with position 0 matches only at the start, so the wording after "Error: " is left open.
  EXPECT_EQ(unreadable.rfind("Error: ", 0), 0u) << unreadable;
  EXPECT_EQ(dump({"work_order_images_local"}), before);
}

// The dump is taken once and compared after the last refusal, so a deposit kept by any of them
// fails the test.
TEST_F(WorkOrderExtrasTest, EachDepositRefusalLeavesNoMovement) {
  struct Case {
    const char* label;
    Json args;
    std::string sentence;
  };
  // The order of the rows follows the order of the checks. The first has both a zero amount and an
  // unknown order and gets the sentence about the amount, so the amount is judged first. Apart
  // from it, each row is wrong in one thing only, so its sentence can come from one check alone.
  const Case cases[] = {
      {"amount 0, before the order is read", deposit_args("nadie", kCash, 0),
       "El monto del anticipo debe ser mayor a 0."},
      {"a negative amount", deposit_args("wo-ana", kCash, -5), "El monto del anticipo debe ser mayor a 0."},
      // A deposit is its cents: one that reads 0.00 moves no money.
      {"an amount that reads 0.00", deposit_args("wo-ana", kCash, 0.004), "El monto del anticipo debe ser mayor a 0."},
      {"the smallest double", deposit_args("wo-ana", kCash, 5e-324), "El monto del anticipo debe ser mayor a 0."},
      {"no order", deposit_args("nadie", kCash, 5), "Orden de trabajo no encontrada."},
      {"a deleted order", deposit_args("wo-gone", kCash, 5), "Orden de trabajo no encontrada."},
      {"no client", deposit_args("wo-none", kCash, 5), "Selecciona un cliente para pagar con saldo a favor."},
      {"no client row", deposit_args("wo-cl-ghost", kCash, 5), "Cliente no encontrado."},
      {"final consumer by name", deposit_args("wo-cl-cf-name", kCash, 5),
       "Consumidor final no puede pagar con saldo a favor."},
      {"final consumer by number", deposit_args("wo-cl-cf-dni", kCash, 5),
       "Consumidor final no puede pagar con saldo a favor."},
      {"final consumer by kind", deposit_args("wo-cl-cf-kind", kCash, 5),
       "Consumidor final no puede pagar con saldo a favor."},
      {"unknown method", deposit_args("wo-ana", 99, 5), "Metodo de pago ID 99 no existe o esta inactivo"},
      {"inactive method", deposit_args("wo-ana", 33, 5), "Metodo de pago ID 33 no existe o esta inactivo"},
      {"store credit", deposit_args("wo-ana", kStoreCredit, 5), "No se puede pagar un anticipo con Saldo a favor."},
  };
  const std::string before = dump({"advance_transactions_local"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("add_work_order_advance", c.args), c.sentence);
  }
  // The fixture opens no box, so with cash control on, the deposit that is otherwise valid is
  // refused for that alone.
  set_cash_control(1);
  EXPECT_EQ(refused("add_work_order_advance", deposit_args("wo-ana", kCash, 5)),
            "Debe abrir la caja antes de registrar un anticipo");
  // Switched off again so that the next deposit gets past the box check and reaches the insert.
  set_cash_control(0);
  // Makes the insert itself fail with the message x, which the refusal must pass on after its own
  // words.
  exec("CREATE TRIGGER fail_deposit BEFORE INSERT ON advance_transactions_local BEGIN SELECT RAISE(ABORT, 'x'); END");
  EXPECT_EQ(refused("add_work_order_advance", deposit_args("wo-ana", kCash, 5)), "Error registrando anticipo: x");
  exec("DROP TRIGGER fail_deposit");
  EXPECT_EQ(dump({"advance_transactions_local"}), before);
}

// Read as 0, the deposit would be nobody's and go into no user's box.
TEST_F(WorkOrderExtrasTest, AnUnreadableSessionUserKeepsNoDeposit) {
  // The order, the method and the amount are ones a deposit succeeds with, so the unreadable
  // user_id is the only ground for refusal.
  expect_refused_while_unreadable({"session user", "auth_session", "user_id", "Error leyendo la sesión: la base de datos no autorizó la operación."}, "add_work_order_advance",
                                  deposit_args("wo-ana", kCash, 5), {"advance_transactions_local"});
}

TEST_F(WorkOrderExtrasTest, DepositsRaiseTheClientsBalanceAndNameTheBox) {
  // Cash control has not been switched on yet, so the deposit is taken without a box.
  const Json first = ok("add_work_order_advance", deposit_args("wo-ana", kCash, 20));
  EXPECT_EQ(first["new_balance"], 20.0);
  // COALESCE is needed because one NULL among the joined parts would turn the whole row into NULL.
  // The client id comes back without the spaces that the order holds around it.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || entity_type || '|' || entity_local_id || '|' || kind || '|' || "
                    "amount || '|' || payment_method_id || '|' || reference_kind || '|' || reference_local_id || '|' "
                    "|| COALESCE(box_id, 'NULL') || '|' || user_id || '|' || date || '|' || notes || '|' || created_at "
                    "FROM advance_transactions_local WHERE local_id = '" +
                    first["local_id"].get<std::string>() + "'"),
            std::string("1|client|cl-ana|deposit|20.0|31|work_order|wo-ana|NULL|7|") + kNowText + "|abono|" +
                kNowText);
  set_cash_control(1);
  // Two boxes of the same user are open at once. The deposit must go into the one opened last, at
  // 08:00 and not at 07:00.
  insert_box("box-old", kUser, "2025-03-01T07:00:00+00:00", kCompany, 0, nullptr, 0, std::nullopt);
  insert_box("box-new", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 0, std::nullopt);
  // A billed order takes deposits too; a half cent is rounded away from zero.
  const Json second = ok("add_work_order_advance", deposit_args("wo-billed", kCard, 30.505));
  // The balance belongs to the client, not to the order: wo-ana's 20 and wo-billed's 30.51 add up
  // to 50.51.
  EXPECT_EQ(second["new_balance"], 50.51);
  // The row too holds the rounded amount, so the stored deposits add up to the balance that was
  // shown.
  EXPECT_EQ(real_of("SELECT amount FROM advance_transactions_local WHERE local_id = '" +
                    second["local_id"].get<std::string>() + "'"),
            30.51);
  // Only local_id and new_balance; a key added to the receipt has to be counted here.
  EXPECT_EQ(second.size(), 2u);
  EXPECT_EQ(text_of("SELECT box_id FROM advance_transactions_local WHERE local_id = '" +
                    second["local_id"].get<std::string>() + "'"),
            "box-new");
  const Json listed = ok("get_work_order", {{"localId", "wo-ana"}})["advances"];
  // Both deposits are cl-ana's, but the list is per order, so wo-ana shows its own one only.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["method_name"], "Efectivo");
  EXPECT_EQ(listed[0]["amount"], 20.0);
  // A balance that cannot be read keeps no deposit.
  const std::string before = dump({"advance_transactions_local"});
  // The balance is a sum over this column, so the new balance cannot be told and the deposit must
  // be undone with it.
  fail_reads_of("advance_transactions_local", "amount");
  const std::string unreadable = refused("add_work_order_advance", deposit_args("wo-ana", kCash, 1));
  allow_reads();
  EXPECT_EQ(unreadable.rfind("Error leyendo saldo a favor: ", 0), 0u) << unreadable;
  EXPECT_EQ(dump({"advance_transactions_local"}), before);
}

}  // namespace
}  // namespace mq::testing
