// The buyer of a sale and the final-consumer test, by their edge cases.
#include <gtest/gtest.h>

#include "commands/selling/clients/clients.hpp"
#include "commands/selling/clients/clients_fixture.hpp"
#include "commands/selling/clients/operations.hpp"
#include "core/db/database.hpp"
#include "core/json/encode.hpp"

namespace mq {
namespace {

using json::Json;

// One test stores clients and asks load_client_identity who the buyer of a sale is, by local id,
// remote id and company; the other hands buyer objects to is_consumidor_final. They meet in the
// final-consumer identity: the loader falls back to it when no usable client is found, and the
// predicate must recognise it once encoded as JSON.
class ClientIdentityTest : public testing::ClientsFixture {
 protected:
  // Flattens the buyer to kind|number|name|address so that one comparison covers the four fields.
  // A failed read gets its own prefix and cannot pass for a buyer.
  std::string identity(std::int64_t client_id, std::optional<std::string> local_id,
                       std::optional<std::int64_t> company) {
    auto g = database().lock();
    auto buyer = clients::load_client_identity(g.conn(), client_id, local_id, company);
    if (!buyer.ok()) return "error: " + buyer.error().message;
    return buyer->tipo_identificacion + "|" + buyer->identificacion + "|" + buyer->razon_social + "|" +
           buyer->direccion;
  }
};

TEST_F(ClientIdentityTest, LoadsTheBuyerOfASale) {
  add_client("ruc", "Empresa SA", std::string(kRuc), "", 70);
  // The blank before the cédula is deliberate: the kind is judged on the trimmed ten digits and
  // becomes 05, but the number comes back with its blank.
  add_client("ced", "Ana", std::string(" ") + kCedula, std::nullopt, 71);
  add_client("pas", "John", std::string(kPassport));
  add_client("cf", "Real Name", std::string(kCedula2), "07");
  add_client("blank", "Sin cédula", std::string("  "), "05", 72);
  add_client("nines", "Alguien", std::string("9999999999999"), "04");
  add_client("gone", "Borrado", std::string(kCedula3), "05", 73, std::nullopt, std::string("2025-01-01"));
  // The address is empty, hence the closing bar with nothing behind it.
  const std::string final_consumer = "07|9999999999999|CONSUMIDOR FINAL|";
  struct Case {
    const char* label;
    std::int64_t client_id;
    std::optional<std::string> local_id;
    std::optional<std::int64_t> company;
    std::string expected;
  };
  // The local id is tried first and the remote id second: 'nadie' with 71 still finds Ana. The
  // company limits both ways, so 70 and 'ruc' under company 2 find nobody, while no company at all
  // sets no limit. A deleted client is still found, since old sales must keep their buyer's name.
  const Case cases[] = {
      {"no client", 0, std::nullopt, 1, final_consumer},
      {"blank local id, no remote", -1, std::string("  "), 1, final_consumer},
      {"13 digits, empty kind", 0, std::string("ruc"), 1, std::string("04|") + kRuc + "|Empresa SA|Calle 1"},
      {"10 digits trimmed, no kind", 0, std::string("ced"), std::nullopt,
       std::string("05| ") + kCedula + "|Ana|Calle 1"},
      {"8-character passport", 0, std::string("pas"), 1, std::string("06|") + kPassport + "|John|Calle 1"},
      {"stored kind 07 keeps number and name", 0, std::string("cf"), 1,
       std::string("07|") + kCedula2 + "|Real Name|Calle 1"},
      {"blank identification", 0, std::string("blank"), 1, final_consumer},
      {"thirteen nines", 0, std::string("nines"), 1, final_consumer},
      {"unknown local id, known remote id", 71, std::string("nadie"), 1,
       std::string("05| ") + kCedula + "|Ana|Calle 1"},
      {"remote id alone", 70, std::nullopt, 1, std::string("04|") + kRuc + "|Empresa SA|Calle 1"},
      {"another company", 70, std::string("ruc"), 2, final_consumer},
      {"soft-deleted still names its sales", 0, std::string("gone"), 1,
       std::string("05|") + kCedula3 + "|Borrado|Calle 1"},
      {"unknown everywhere", 99, std::string("nadie"), 1, final_consumer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(identity(c.client_id, c.local_id, c.company), c.expected);
  }
  // A failed read is an error, not a silent final consumer.
  fail_reads_of("clients_local", "adresse");
  // The same client resolved in the table above, so the broken read is the only difference.
  EXPECT_TRUE(identity(70, std::string("ruc"), 1).starts_with("error: Error leyendo cliente: "));
}

TEST(ClientIdentity, FinalConsumerTest) {
  struct Case {
    const char* label;
    Json buyer;
    bool final_consumer;
  };
  // Kind and number must match exactly and as text: a 7, or '07' with a trailing space, does not
  // count. The name is looser, matching in mixed case and inside a longer text. Any one of the
  // three is enough, so kind 07 with a real number is still the final consumer.
  const Case cases[] = {
      {"the final-consumer record", json::encode(clients::final_consumer_identity()), true},
      {"kind 07 with a real number", {{"tipo_identificacion", "07"}, {"identificacion", "1700034067"}}, true},
      {"thirteen nines", {{"identificacion", "9999999999999"}}, true},
      {"nines with a trailing space", {{"identificacion", "9999999999999 "}}, false},
      {"name in mixed case", {{"razon_social", "Venta a Consumidor FINAL"}}, true},
      {"kind as a number", {{"tipo_identificacion", 7}}, false},
      {"kind with a space", {{"tipo_identificacion", "07 "}}, false},
      {"an ordinary buyer", {{"tipo_identificacion", "05"}, {"identificacion", "1700034067"}, {"razon_social", "Ana"}},
       false},
      {"not an object", Json::array({"07"}), false},
      {"null", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(clients::is_consumidor_final(c.buyer), c.final_consumer);
  }
}

}  // namespace
}  // namespace mq
