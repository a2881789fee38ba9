// Seeded random sequences of a busy restaurant's work on a small stock:
// tables ordering and growing their orders for the last units of two
// products, split accounts of one source opened and paid in turn and the
// source reduced after them (sometimes only after the next account), whole
// orders paid or cancelled, and the stock falling or rising meanwhile. A
// model kept apart from the program decides from what each step asked and
// was answered whether it must be taken, and with which sentence it must be
// refused; after every step the stock and every live order's dishes read
// from the rows are what the model's own books give. No derived figure of
// the program is read to build the model's.
// MQ_TABLES_SEED and MQ_TABLES_STEPS run one long seed instead of CI's;
// MQ_TABLES_LOG prints every step as it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

constexpr std::int64_t kBurgerId = 101;  // the fixture's burger
constexpr std::int64_t kJuice = 102;
constexpr double kPrice = 11.5;  // every dish of the fixture's request
const std::map<std::int64_t, const char*> kNames = {{kBurgerId, "Hamburguesa"}, {kJuice, "Jugo"}};
constexpr std::int64_t kTables[] = {5, 6, 7, 8};

// The model's books, in whole units (every quantity the steps send is one).
struct Line {
  std::string id;
  std::int64_t product = 0;
  int quantity = 0;
};
struct Order {
  std::int64_t table = 0;
  std::vector<Line> lines;
  std::optional<std::string> source;  // an account's source order
  bool paid = false;
  // A source's record of what its paid accounts took off it, per product.
  std::map<std::int64_t, int> taken;
};

struct Books {
  std::map<std::int64_t, int> stock;
  std::map<std::string, Order> orders;  // live orders: open, and paid accounts (they count against their source)

  static int of(const Order& o, std::int64_t product) {
    int n = 0;
    for (const Line& l : o.lines) n += l.product == product ? l.quantity : 0;
    return n;
  }
  static int units(const Order& o) {
    int n = 0;
    for (const Line& l : o.lines) n += l.quantity;
    return n;
  }
  // What open orders other than `except` hold, to be paid from the stock.
  int held(std::int64_t product, const std::string& except) const {
    int n = 0;
    for (const auto& [id, o] : orders) {
      if (id != except && !o.paid && !o.source) n += of(o, product);
    }
    return n;
  }
  int paid_accounts(const std::string& source, std::int64_t product) const {
    int n = 0;
    for (const auto& [id, o] : orders) {
      if (o.source == source && o.paid) n += of(o, product);
    }
    return n;
  }
  // Whether every paid account of the order came off it already.
  bool taken_off_all(const std::string& source) const {
    const auto found = orders.find(source);
    if (found == orders.end()) return true;
    for (const auto& [product, name] : kNames) {
      const auto taken = found->second.taken.find(product);
      if (paid_accounts(source, product) != (taken == found->second.taken.end() ? 0 : taken->second)) return false;
    }
    return true;
  }
  // What the source's accounts, paid or not, hold.
  int in_accounts(const std::string& source, std::int64_t product) const {
    int n = 0;
    for (const auto& [id, o] : orders) {
      if (o.source == source) n += of(o, product);
    }
    return n;
  }
  bool has_unpaid_accounts(const std::string& source) const {
    for (const auto& [id, o] : orders) {
      if (o.source == source && !o.paid) return true;
    }
    return false;
  }
  // The payment's refusal, or "" when the stock covers every product.
  std::string payment_refusal(const Order& o) const {
    for (const auto& [product, name] : kNames) {
      const int need = of(o, product);
      if (need > 0 && need > stock.at(product)) {
        return fmt::format("Stock insuficiente para '{}': disponible {:.2f}, solicitado {:.2f}", name,
                           static_cast<double>(stock.at(product)), static_cast<double>(need));
      }
    }
    return "";
  }
  std::string shortage(std::int64_t product, int available, int required) const {
    return fmt::format("Stock insuficiente para '{}': disponible {:.2f}, solicitado {:.2f}", kNames.at(product),
                       static_cast<double>(std::max(available, 0)), static_cast<double>(required));
  }
};

struct Reply {
  bool ok = false;
  Json value;
};

class TableSequences : public RestaurantFixture {
 protected:
  void SetUp() override {
    RestaurantFixture::SetUp();
    if (HasFatalFailure()) return;
    add_product({kJuice, "Jugo", "1", std::nullopt, 0.5, 6.0});
    for (const std::int64_t table : kTables) add_table(table, 50, true);
    exec("UPDATE product_warehouses_local SET qte = 8 WHERE product_id = 101");
    m_seeded = home().path() / "tables-seeded.db";
    auto g = database().lock();
    ASSERT_TRUE(g.conn().exec("VACUUM INTO '" + m_seeded.string() + "'").ok());
  }

  Reply send(const std::string& command, Json args) {
    const auto answer = call(command, std::move(args));
    auto parsed = json::parse(answer.json);
    return {answer.ok, parsed.ok() ? std::move(*parsed) : Json(answer.json)};
  }
  static Json dishes(std::int64_t product, int quantity) {
    Json d = dish(quantity, product);
    return d;
  }
  std::vector<std::string> new_line_ids(const std::string& order, std::size_t known) {
    std::vector<std::string> ids = line_ids(order);
    ids.erase(ids.begin(), ids.begin() + static_cast<long>(std::min(known, ids.size())));
    return ids;
  }

  // The rows' figures under the model's keys.
  std::map<std::string, std::string> shown() {
    std::map<std::string, std::string> f;
    for (const auto& [product, name] : kNames) {
      f["stock " + std::string(name)] =
          fmt::format("{:g}", real_of(fmt::format("SELECT qte FROM product_warehouses_local WHERE product_id = {} "
                                                  "AND warehouse_id = {}", product, kWarehouse)));
    }
    const std::string rows = text_of(
        "SELECT COALESCE(group_concat(k || '=' || q, ';'), '') FROM (SELECT s.local_id || ' ' || d.product_id AS k, "
        "SUM(d.quantity) AS q FROM sales s JOIN sale_details d ON d.sale_local_id = s.local_id WHERE s.deleted_at "
        "IS NULL AND (s.statut IN ('Ordenado', 'pendiente') OR s.split_from_sale_local_id IS NOT NULL) "
        "GROUP BY s.local_id, d.product_id ORDER BY k)");
    f["orders"] = rows;
    return f;
  }
  std::map<std::string, std::string> expected(const Books& b) {
    std::map<std::string, std::string> f;
    for (const auto& [product, name] : kNames) f["stock " + std::string(name)] = fmt::format("{}", b.stock.at(product));
    std::vector<std::string> rows;
    for (const auto& [id, o] : b.orders) {
      for (const auto& [product, name] : kNames) {
        if (const int n = Books::of(o, product); n > 0) rows.push_back(fmt::format("{} {}={}.0", id, product, n));
      }
    }
    std::sort(rows.begin(), rows.end());
    std::string joined;
    for (const std::string& r : rows) joined += (joined.empty() ? "" : ";") + r;
    f["orders"] = joined;
    return f;
  }

  Json pay_args(const std::string& order, int units) {
    return Json{{"request", Json{{"sale_local_id", order}, {"device_id", ""},
                                 {"payments", Json::array({payment(fmt::format("pay-{}", ++m_payments).c_str(), kCash,
                                                                   kPrice * units)})}}}};
  }

  // One step of the seed's kind; answers what it did, or a disagreement
  // prefixed with "!".
  std::string step(Books& b, std::mt19937& random) {
    const auto pick = [&](auto&& fits) -> std::optional<std::string> {
      std::vector<std::string> ids;
      for (const auto& [id, o] : b.orders) {
        if (fits(o, id)) ids.push_back(id);
      }
      if (ids.empty()) return std::nullopt;
      return ids[random() % ids.size()];
    };
    const std::int64_t product = random() % 2 == 0 ? kBurgerId : kJuice;
    const int quantity = 1 + static_cast<int>(random() % 3);
    const auto expect = [&](const std::string& what, const Reply& r, const std::string& refusal) -> std::string {
      if (refusal.empty() && !r.ok) return "!" + what + " refused: " + r.value.dump();
      if (!refusal.empty() && (r.ok || r.value != Json(refusal))) {
        return "!" + what + " answered " + r.value.dump() + ", the model refuses: " + refusal;
      }
      return what + (r.ok ? " taken" : " refused");
    };
    // A table orders; also what a step does when it finds nothing to work on.
    const auto order = [&]() -> std::string {
      const std::int64_t table = kTables[random() % 4];
      Json request = order_request({dishes(product, quantity)});
      request["table_id"] = table;
      const int available = b.stock.at(product) - b.held(product, "");
      const std::string refusal = quantity > available ? b.shortage(product, available, quantity) : "";
      const Reply r = send("create_restaurant_order", create_args(request));
      const std::string what = fmt::format("table {} orders {} of {}", table, quantity, product);
      if (r.ok && refusal.empty()) {
        Order& o = b.orders[r.value.get<std::string>()];
        o.table = table;
        o.lines.push_back({line_ids(r.value.get<std::string>()).at(0), product, quantity});
      }
      return expect(what, r, refusal);
    };
    switch (random() % 8) {
      case 0:
      case 1:
        return order();
      case 2: {  // an order grows
        const auto id = pick([](const Order& o, const std::string&) { return !o.paid && !o.source; });
        if (!id) return order();
        Order& o = b.orders[*id];
        const int available = b.stock.at(product) - b.held(product, *id);
        const int required = Books::of(o, product) + quantity;
        const std::string refusal = required > available ? b.shortage(product, available, required) : "";
        const Reply r = send("append_restaurant_order_items", append_args(*id, {dishes(product, quantity)}));
        if (r.ok && refusal.empty()) o.lines.push_back({r.value.at(0).get<std::string>(), product, quantity});
        return expect(fmt::format("{} grows by {} of {}", *id, quantity, product), r, refusal);
      }
      case 3: {  // an account of a source
        const auto id = pick([](const Order& o, const std::string&) { return !o.paid && !o.source && !o.lines.empty(); });
        if (!id) return order();
        const Order& source = b.orders[*id];
        const Line& line = source.lines[random() % source.lines.size()];
        const int q = 1 + static_cast<int>(random() % 2);
        const int held = Books::of(source, line.product) + (source.taken.count(line.product) ? source.taken.at(line.product) : 0);
        const int left = std::max(held - b.in_accounts(*id, line.product), 0);
        const std::string refusal =
            q > left ? fmt::format("La cuenta pide {}.00 de '{}' y la orden de origen solo tiene {}.00.", q,
                                   kNames.at(line.product), left)
                     : "";
        Json request = order_request({dishes(line.product, q)});
        request["table_id"] = source.table;
        request["split_from_sale_local_id"] = *id;
        request["notes"] = "Cuenta dividida";
        request["restaurant_payment_flow"] = "prepaid";
        const Reply r = send("create_restaurant_order", create_args(request));
        if (r.ok && refusal.empty()) {
          Order& a = b.orders[r.value.get<std::string>()];
          a.table = source.table;
          a.source = *id;
          a.lines.push_back({line_ids(r.value.get<std::string>()).at(0), line.product, q});
        }
        return expect(fmt::format("an account of {} takes {} of {}", *id, q, line.product), r, refusal);
      }
      case 4:
      case 5: {  // an order or an account is paid
        const auto id = pick([&b](const Order& o, const std::string& id) {
          return !o.paid && !o.lines.empty() && !b.has_unpaid_accounts(id) && b.taken_off_all(id);
        });
        if (!id) return order();
        Order& o = b.orders[*id];
        const std::string refusal = b.payment_refusal(o);
        const Reply r = send("pay_restaurant_order", pay_args(*id, Books::units(o)));
        if (r.ok && refusal.empty()) {
          for (const Line& l : o.lines) b.stock[l.product] -= l.quantity;
          if (o.source) {
            o.paid = true;
          } else {
            b.orders.erase(*id);
          }
        }
        return expect(fmt::format("{} paid", *id), r, refusal);
      }
      case 6: {  // a source is reduced by its paid accounts, as the page does after each one
        const auto id = pick([&b](const Order& o, const std::string& id) {
          return !o.paid && !o.source && !b.taken_off_all(id);
        });
        if (!id) return order();
        return reduce(b, *id);
      }
      default: {  // the stock falls (a loss counted) or rises (a delivery)
        const int now = std::max(b.stock.at(product) + (random() % 2 == 0 ? -1 : 2), 0);
        exec(fmt::format("UPDATE product_warehouses_local SET qte = {} WHERE product_id = {} AND warehouse_id = {}",
                         now, product, kWarehouse));
        b.stock[product] = now;
        return fmt::format("the stock of {} is now {}", product, now);
      }
    }
  }

  // Every line the paid accounts took from loses what they took since the
  // last reduction, first lines first; a source left without lines is
  // cancelled.
  std::string reduce(Books& b, const std::string& id) {
    Order& source = b.orders[id];
    Json removed = Json::array(), keep = Json::array();
    for (const auto& [product, name] : kNames) {
      int owed = b.paid_accounts(id, product) - (source.taken.count(product) ? source.taken.at(product) : 0);
      for (Line& l : source.lines) {
        if (l.product != product || owed <= 0 || l.quantity == 0) continue;
        const int cut = std::min(owed, l.quantity);
        l.quantity -= cut;
        owed -= cut;
        source.taken[product] += cut;
        if (l.quantity == 0) {
          removed.push_back(l.id);
        } else {
          keep.push_back(Json::array({l.id, l.quantity}));
        }
      }
    }
    std::erase_if(source.lines, [](const Line& l) { return l.quantity == 0; });
    const int left = Books::units(source);
    const Reply r = send("reduce_order_after_split",
                         Json{{"request", Json{{"sale_local_id", id}, {"removed_detail_ids", removed},
                                               {"keep_quantities", keep}}}});
    const Json answer{{"cancelled", left == 0}, {"grand_total", kPrice * left},
                      {"lineas_restantes", static_cast<std::int64_t>(source.lines.size())}};
    if (left == 0) b.orders.erase(id);
    if (!r.ok || r.value != answer) return "!" + id + " reduced: " + r.value.dump() + ", the model gives " + answer.dump();
    return id + " reduced";
  }

  // The seed's steps on a fresh copy of the seeded file: the first
  // difference with the steps that led to it, or nothing.
  void run_seed(std::uint32_t seed, int steps) {
    SCOPED_TRACE(fmt::format("seed {} of {} steps", seed, steps));
    const std::filesystem::path copy = home().path() / fmt::format("tables-{}.db", seed);
    std::filesystem::copy_file(m_seeded, copy);
    auto opened = db::open_connection(copy);
    ASSERT_TRUE(opened.ok());
    auto live = database().swap_connection(std::move(opened).value());
    Books b;
    b.stock = {{kBurgerId, 8}, {kJuice, 6}};
    std::mt19937 random(seed);
    std::string history;
    int taken = 0;
    for (int i = 0; i < steps; ++i) {
      const std::string line = step(b, random);
      history += fmt::format("  {:>4} {}\n", i, line);
      if (std::getenv("MQ_TABLES_LOG") != nullptr) std::fprintf(stderr, "tables step %4d %s\n", i, line.c_str());
      if (line.size() > 6 && line.ends_with(" taken")) ++taken;
      const auto figures = shown();
      const auto books = expected(b);
      if (line.starts_with("!") || figures != books) {
        std::string diff;
        for (const auto& [key, value] : books) {
          if (figures.at(key) != value) diff += fmt::format("  {}: the books {}, the rows {}\n", key, value, figures.at(key));
        }
        ADD_FAILURE() << "after step " << i << ":\n" << diff << "the steps:\n" << history;
        break;
      }
    }
    // Refusals are checked too, but a sequence made mostly of them proves little.
    EXPECT_GT(taken, steps / 4) << history;
    database().swap_connection(std::move(live));
  }

  std::filesystem::path m_seeded;
  int m_payments = 0;
};

TEST_F(TableSequences, TheStockAndEveryOrdersDishesAreWhatTheBooksGive) {
  if (const char* seed = std::getenv("MQ_TABLES_SEED")) {
    const char* steps = std::getenv("MQ_TABLES_STEPS");
    run_seed(static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)), steps ? std::atoi(steps) : 1500);
    return;
  }
  for (const std::uint32_t seed : {20261230u, 7u, 122u}) run_seed(seed, 80);
}

}  // namespace
}  // namespace mq
