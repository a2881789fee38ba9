#include "support/books_model.hpp"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "core/command/request_ctx.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/writer.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "startup/app.hpp"

namespace mq::testing::books {

using json::Json;

namespace {

constexpr std::int64_t kPageUser = 7;
constexpr std::int64_t kTerminalUser = 12;
constexpr std::int64_t kCash = 31, kCard = 32, kTransfer = 33, kStoreCredit = 39;
constexpr std::array<std::int64_t, 2> kWarehouses = {2, 3};
// The dishes of the orders, kept and sold by the unit, with stock enough for
// any run.
constexpr std::array<std::int64_t, 3> kProducts = {91, 92, 93};
constexpr std::int64_t kOpeningStock = 100000;
// Goods sold in other units than their own, with little stock so that takes
// beyond it come up: a soda kept by the unit and sold by the box of 12 or
// the pack of 6, a cheese kept in kilos and sold by the gram, and a combo of
// two sodas and 250 g of cheese, which keeps no stock of its own.
constexpr std::int64_t kSoda = 94, kCheese = 95, kCombo = 96;
constexpr std::int64_t kBoxUnit = 50, kGramUnit = 51, kPackUnit = 52;
constexpr std::int64_t kGoodsCategory = 5;
// Quantities are kept in thousandths of the product's own unit: a gram of
// cheese is one.
constexpr std::int64_t kMilli = 1000;
constexpr std::array<std::pair<std::int64_t, std::int64_t>, 2> kOpeningGoods = {{{kSoda, 240}, {kCheese, 8}}};
// Every product whose movements the kardex lists, the combo among them (it
// moves no stock of its own).
constexpr std::array<std::int64_t, 6> kCarded = {91, 92, 93, kSoda, kCheese, kCombo};
// The goods whose sold quantities the reports sum, by their line names.
constexpr std::array<std::int64_t, 3> kGoods = {kSoda, kCheese, kCombo};
// Company-local time is five hours behind UTC all year.
constexpr std::int64_t kLocalOffset = -5 * 3600;
constexpr std::array<const char*, 3> kClients = {"", "cli-1", "cli-2"};
constexpr std::array<const char*, 2> kSuppliers = {"sup-1", "sup-2"};
// The store credit each holder opens with, in cents.
constexpr std::array<std::pair<const char*, std::int64_t>, 4> kOpeningCredit = {
    {{"cli-1", 4000}, {"cli-2", 1500}, {"sup-1", 2000}, {"sup-2", 999}}};
// The rights both users act with.
const std::set<std::string> kRights = {"Purchases_view",         "Purchases_add",         "Purchases_delete",
                                       "payment_purchases_view", "payment_purchases_add", "expense_view",
                                       "expense_add",            "record_view",           "payment_sales_edit",
                                       "payment_sales_delete",   "Sales_delete",          "reports_view",
                                       "Customers_add",          "Sale_Returns_add",      "Sale_Returns_delete",
                                       "Sale_Returns_view",      "dashboard_view",        "reaperturaCaja",
                                       "adjustment_add",         "work_orders_view",      "work_orders_add",
                                       "work_orders_delete",     "view_cost"};
// The table the orders are taken at: room for any number of them.
constexpr std::int64_t kTable = 5;

constexpr std::array<double, 10> kAwkward = {0.01, 0.005, 0.5, 1, 2.675, 3, 5, 9.99, 10, 12.5};

std::int64_t user_of(Road road) { return road == Road::Page ? kPageUser : kTerminalUser; }
const char* road_name(Road road) { return road == Road::Page ? "page" : "terminal"; }
bool is_cash(std::int64_t method) { return method == kCash; }
double amount(std::int64_t cents) { return static_cast<double>(cents) / 100; }

std::string money_text(std::int64_t cents) {
  const char* sign = cents < 0 ? "-" : "";
  const std::int64_t magnitude = std::llabs(cents);
  return fmt::format("{}{}.{:02}", sign, magnitude / 100, magnitude % 100);
}

// An amount as a person types it: awkward ones now and then, else whole cents.
double typed_amount(std::uint32_t x) {
  return x % 2 == 0 ? kAwkward[(x / 2) % kAwkward.size()] : static_cast<double>(1 + (x / 2) % 2000) / 100;
}

// An amount against a figure: the figure, a cent or two over it, half of it
// or a typed one.
std::int64_t amount_against(std::int64_t figure, std::uint32_t x) {
  switch (x % 6) {
    case 0: return figure;
    case 1: return figure + 1;
    case 2: return figure + 2;
    case 3: return std::max<std::int64_t>(figure / 2, 1);
    default: return cents_of(typed_amount(x / 6));
  }
}

}  // namespace

std::int64_t cents_of(double value) {
  if (!std::isfinite(value)) return 0;
  const std::string text = fmt::format("{}", value);
  if (text.find_first_of("eE") != std::string::npos) return std::llround(value * 100);
  const bool negative = text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  const std::size_t dot = digits.find('.');
  const std::string whole = digits.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
  fraction.resize(std::max<std::size_t>(fraction.size(), 3), '0');
  std::int64_t cents = std::atoll(whole.c_str()) * 100 + (fraction[0] - '0') * 10 + (fraction[1] - '0');
  if (fraction[2] >= '5') ++cents;
  return negative ? -cents : cents;
}

// ---- the books ----

struct BoxBook {
  std::string id;
  std::int64_t owner = 0;
  bool open = true;
  std::int64_t opening = 0;  // with what each reopening added
};
struct LineBook {
  std::string id;
  std::int64_t product = 0;
  std::int64_t quantity = 0;  // in the unit it was sold in
  std::int64_t price = 0;     // of one of that unit
  std::int64_t returned = 0;
  std::int64_t unit = 0;      // the unit it was sold in, 0 for the product's own
  // Thousandths of the product's own unit in one of the line's units.
  std::int64_t own = kMilli;
  // What one of the line's units takes from the shelf, by product, in
  // thousandths; none said means the product's own `own`.
  std::vector<std::pair<std::int64_t, std::int64_t>> takes = {};
  std::vector<std::pair<std::int64_t, std::int64_t>> shelf() const {
    return takes.empty() ? std::vector<std::pair<std::int64_t, std::int64_t>>{{product, own}} : takes;
  }
};
// One movement of a product's stock as the kardex must list it: when, its
// kind, the change in thousandths of the product's unit, and what made it
// (its deletion takes the movement off the card).
struct MoveBook {
  std::int64_t at = 0;
  std::string kind;
  std::int64_t delta = 0;
  std::string owner;
};
// A sale of no box: an order still open at its table.
constexpr std::size_t kNoBox = static_cast<std::size_t>(-1);
struct SaleBook {
  std::string id;
  std::int64_t at = 0;        // when it was made, in seconds, UTC
  std::size_t box = kNoBox;  // the box it was made in, or an order was paid in
  std::int64_t warehouse = 0;
  std::string client;
  std::int64_t total = 0;
  std::vector<LineBook> lines;
  std::int64_t paid = 0;   // what it shows as paid: payments less what refunds took back
  std::int64_t taken = 0;  // what refunds took back from the paid amount: no longer owed
  bool live = true;        // not deleted nor cancelled
  bool open_order = false;  // an order not paid yet: no box's sale, no stock taken
  bool order = false;       // taken as an order, paid or not
  // An account of a split bill: the order it was split from.
  std::optional<std::size_t> source;
  // What a source gave up to its accounts when it was reduced, per product.
  std::map<std::int64_t, std::int64_t> taken_off;
  std::int64_t quantity_of(std::int64_t product) const {
    std::int64_t out = 0;
    for (const LineBook& l : lines) out += l.product == product ? l.quantity : 0;
    return out;
  }
  // A line added after the order was taken: its id was answered.
  bool knows_a_line() const {
    return std::any_of(lines.begin(), lines.end(), [](const LineBook& l) { return !l.id.empty(); });
  }
  std::int64_t taken_off_of(std::int64_t product) const {
    const auto it = taken_off.find(product);
    return it == taken_off.end() ? 0 : it->second;
  }
  bool has_returns() const {
    return std::any_of(lines.begin(), lines.end(), [](const LineBook& l) { return l.returned > 0; });
  }
};
// Money that went through a box: a sale's payment, a refund, a store-credit
// deposit, a movement, an expense or a purchase's payment.
enum class Flow { SalePayment, Refund, Deposit, MoneyIn, MoneyOut, Expense, PurchasePayment };
struct MoneyRow {
  Flow flow;
  std::size_t box = 0;
  std::int64_t method = 0;
  std::int64_t cents = 0;
  std::size_t owner_row = 0;  // the sale or purchase
  bool removed = false;       // a refund taken back, a sale payment deleted
  std::string holder;         // whose store credit a sale payment took
  std::string id;             // a sale payment's local id, when the books know it
};
// A refund added to a return after it was made, which may be removed: the
// money row it wrote and what it took off the sale's paid amount.
struct LaterRefund {
  std::string id;
  std::size_t row = 0;
  std::int64_t taken = 0;
};
struct ReturnBook {
  std::string id;
  std::size_t sale = 0;
  std::int64_t total = 0;
  std::int64_t refunded = 0;  // by its live refunds
  std::vector<LaterRefund> later;
};
struct PurchaseBook {
  std::string id;
  std::string supplier;
  std::int64_t warehouse = 0;
  std::int64_t product = 0;
  std::int64_t quantity = 0;
  std::int64_t stocked = 0;  // thousandths of the product's unit it put on the shelf
  std::int64_t total = 0;
  std::int64_t paid = 0;
  std::int64_t credit_used = 0;
  bool live = true;
};
struct WorkOrderBook {
  std::string id;
  std::int64_t warehouse = 0;
  std::int64_t product = 0;
  std::int64_t taken = 0;  // thousandths
  bool live = true;
};

struct Books::State {
  std::vector<BoxBook> boxes;
  std::vector<SaleBook> sales;
  std::vector<PurchaseBook> purchases;
  std::vector<MoneyRow> money;
  std::vector<ReturnBook> returns;
  std::map<std::string, std::int64_t> credit;
  std::map<std::string, std::int64_t> stock;  // "91@2", in thousandths of the product's unit
  std::map<std::int64_t, std::vector<MoveBook>> moves;  // by product, in the order they were made
  std::vector<WorkOrderBook> work_orders;
  // Runs whose steps' times the books do not know (killed workers at the
  // real time) compare each kardex as one set of movements.
  bool untimed = false;
  // Each closed box's whole report as each road read it first after its
  // close: no later step may change it.
  std::map<std::string, json::Json> closed_reports;

  std::optional<std::size_t> open_box(std::int64_t user) const {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].owner == user && boxes[i].open) return i;
    }
    return std::nullopt;
  }
  std::int64_t owed(const SaleBook& s) const { return std::max<std::int64_t>(0, s.total - s.paid - s.taken); }
  static std::string state_of(std::int64_t covered, std::int64_t total) {
    return covered <= 0 ? "unpaid" : covered >= total ? "paid" : "partial";
  }
  // A deleted purchase paid nothing out, a deleted sale took nothing in.
  bool counts(const MoneyRow& r) const {
    if (r.removed) return false;
    if (r.flow == Flow::PurchasePayment) return purchases[r.owner_row].live;
    if (r.flow == Flow::SalePayment) return sales[r.owner_row].live;
    return true;
  }
  // What the sale's live payments by store credit took goes back, each to
  // the client whose credit paid it.
  void give_back_credit(std::size_t sale) {
    for (const auto& r : money) {
      if (r.flow == Flow::SalePayment && r.owner_row == sale && r.method == kStoreCredit && !r.removed) {
        credit[r.holder] += r.cents;
      }
    }
  }
  // A live payment of the sale, of any method, that a closed box counted.
  bool money_counted_in_a_closed_box(std::size_t sale) const {
    for (const auto& r : money) {
      if (r.flow == Flow::SalePayment && r.owner_row == sale && !r.removed && !boxes[r.box].open) return true;
    }
    return false;
  }
  std::int64_t sum(std::size_t box, Flow flow, bool cash_only) const {
    std::int64_t out = 0;
    for (const auto& r : money) {
      if (r.box == box && r.flow == flow && counts(r) && (!cash_only || is_cash(r.method))) out += r.cents;
    }
    return out;
  }
  std::int64_t expected(std::size_t box) const {
    return boxes[box].opening + sum(box, Flow::SalePayment, true) + sum(box, Flow::MoneyIn, false) -
           sum(box, Flow::MoneyOut, false) + sum(box, Flow::Deposit, true) - sum(box, Flow::Expense, true) -
           sum(box, Flow::PurchasePayment, true) - sum(box, Flow::Refund, true);
  }
  // What the live accounts of `source` but `except` hold of a product, paid or not.
  std::int64_t accounts_hold(std::size_t source, std::int64_t product, std::size_t except = kNoBox) const {
    std::int64_t out = 0;
    for (std::size_t i = 0; i < sales.size(); ++i) {
      if (i != except && sales[i].live && sales[i].source == source) out += sales[i].quantity_of(product);
    }
    return out;
  }
  // What an account (but `except`) may still take of a product from its source.
  std::int64_t source_left(std::size_t source, std::int64_t product, std::size_t except) const {
    return std::max<std::int64_t>(
        0, sales[source].quantity_of(product) + sales[source].taken_off_of(product) - accounts_hold(source, product, except));
  }
  std::set<std::int64_t> account_products(std::size_t source) const {
    std::set<std::int64_t> out;
    for (const SaleBook& s : sales) {
      if (s.live && s.source == source) {
        for (const LineBook& l : s.lines) out.insert(l.product);
      }
    }
    return out;
  }
  // Accounts not yet taken off the source: paying or cancelling it would
  // charge or free their dishes a second time.
  bool accounts_pending(std::size_t source, const std::map<std::int64_t, std::int64_t>& taken_off) const {
    for (const std::int64_t product : account_products(source)) {
      const auto it = taken_off.find(product);
      if (accounts_hold(source, product) > (it == taken_off.end() ? 0 : it->second)) return true;
    }
    return false;
  }
  bool accounts_pending(std::size_t source) const { return accounts_pending(source, sales[source].taken_off); }
  // Whether the source's lines `after` still hold, with what it gave up, what its accounts hold.
  bool holds_its_accounts(std::size_t source, const std::vector<LineBook>& after) const {
    for (const std::int64_t product : account_products(source)) {
      std::int64_t held = sales[source].taken_off_of(product);
      for (const LineBook& l : after) held += l.product == product ? l.quantity : 0;
      if (accounts_hold(source, product) > held) return false;
    }
    return true;
  }
  // A paid account deleted takes with it what its open source gave up for
  // it: what the source's takings hold beyond its other live paid accounts.
  void release_account_share(std::size_t account) {
    SaleBook& source = sales[*sales[account].source];
    if (!source.live || !source.open_order) return;
    std::map<std::int64_t, std::int64_t> quantities;
    for (const LineBook& l : sales[account].lines) quantities[l.product] += l.quantity;
    for (const auto& [product, quantity] : quantities) {
      std::int64_t others = 0;
      for (std::size_t i = 0; i < sales.size(); ++i) {
        const SaleBook& a = sales[i];
        if (i != account && a.live && !a.open_order && a.source == sales[account].source) others += a.quantity_of(product);
      }
      const std::int64_t released = std::min(quantity, std::max<std::int64_t>(0, source.taken_off_of(product) - others));
      if (released > 0) source.taken_off[product] -= released;
    }
  }
  // Stock never goes below 0: what moved.
  std::int64_t add_stock(std::int64_t product, std::int64_t warehouse, std::int64_t delta) {
    std::int64_t& q = stock[fmt::format("{}@{}", product, warehouse)];
    const std::int64_t before = q;
    q = std::max<std::int64_t>(0, q + delta);
    return q - before;
  }
  std::int64_t stock_of(std::int64_t product, std::int64_t warehouse) const {
    const auto it = stock.find(fmt::format("{}@{}", product, warehouse));
    return it == stock.end() ? 0 : it->second;
  }
  std::int64_t now_seconds() const {
    return untimed ? 0 : std::chrono::duration_cast<std::chrono::seconds>(time::now().time_since_epoch()).count();
  }
  void move(std::int64_t product, std::int64_t warehouse, std::int64_t delta, const std::string& kind,
            const std::string& owner) {
    const std::int64_t moved = add_stock(product, warehouse, delta);
    if (moved != 0) moves[product].push_back({now_seconds(), kind, moved, owner});
  }
  // `count` of the line's units leave the shelf (or come back, negative).
  void move_line(const LineBook& line, std::int64_t warehouse, std::int64_t count, const std::string& kind,
                 const std::string& owner) {
    for (const auto& [product, per] : line.shelf()) move(product, warehouse, -count * per, kind, owner);
  }
  void unlist(const std::string& owner) {
    for (auto& [product, list] : moves) std::erase_if(list, [&](const MoveBook& m) { return m.owner == owner; });
  }
  // Whether every product the lines take is on the shelf in full.
  bool on_the_shelf(const std::vector<LineBook>& lines, std::int64_t warehouse) const {
    std::map<std::int64_t, std::int64_t> wanted;
    for (const LineBook& l : lines) {
      for (const auto& [product, per] : l.shelf()) wanted[product] += l.quantity * per;
    }
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](const auto& kv) { return kv.second <= stock_of(kv.first, warehouse); });
  }
};

Books::Books() : m_state(std::make_shared<State>()) {
  for (const auto& [holder, cents] : kOpeningCredit) m_state->credit[holder] = cents;
  for (const std::int64_t w : kWarehouses) {
    for (const std::int64_t p : kProducts) m_state->add_stock(p, w, kOpeningStock * kMilli);
    for (const auto& [p, q] : kOpeningGoods) m_state->add_stock(p, w, q * kMilli);
  }
}

namespace {

using State = Books::State;

// A later payment on a sale as the books judge it: the acting user's open
// box, an amount above zero and within the balance's one-cent allowance,
// store credit only for a client who holds all of it, to the cent.
struct LaterPayment {
  std::size_t sale = 0;
  std::int64_t method = 0;
  std::int64_t cents = 0;
  // A later payment of the sale may pass its balance by a cent; the
  // receivable roads take no more than the balance.
  std::int64_t allowance = 1;
};
bool later_payment_taken(const State& s, std::int64_t user, const LaterPayment& p,
                         std::map<std::string, std::int64_t>& credit, std::map<std::size_t, std::int64_t>& paid) {
  if (!s.open_box(user) || p.cents <= 0) return false;
  const SaleBook& sale = s.sales[p.sale];
  const std::int64_t owed = std::max<std::int64_t>(0, sale.total - (sale.paid + paid[p.sale]) - sale.taken);
  if (p.cents > owed + p.allowance) return false;
  if (p.method == kStoreCredit) {
    if (sale.client.empty() || credit[sale.client] < p.cents) return false;
    credit[sale.client] -= p.cents;
  }
  paid[p.sale] += p.cents;
  return true;
}
void book_later_payment(State& s, std::int64_t user, const LaterPayment& p, std::string id = {}) {
  SaleBook& sale = s.sales[p.sale];
  sale.paid += p.cents;
  if (p.method == kStoreCredit) s.credit[sale.client] -= p.cents;
  s.money.push_back({Flow::SalePayment, *s.open_box(user), p.method, p.cents, p.sale, false, sale.client, std::move(id)});
}

std::int64_t method_of(std::uint32_t x) {
  constexpr std::array<std::int64_t, 4> methods = {kCash, kCard, kTransfer, kStoreCredit};
  return methods[x % methods.size()];
}

struct Ctx {
  const std::shared_ptr<State>& state;
  const Step& s;
  const std::string& id;
  Road road;
  std::int64_t user;
};

// ---- the boxes ----

Plan box_step(const Ctx& x) {
  State& st = *x.state;
  Plan p;
  const auto open = st.open_box(x.user);
  if (!open) {
    std::vector<std::size_t> closed;
    for (std::size_t i = 0; i < st.boxes.size(); ++i) {
      if (!st.boxes[i].open) closed.push_back(i);
    }
    const std::int64_t added = cents_of(typed_amount(x.s.c)) / 10 * 10;
    if (!closed.empty() && x.s.b % 3 == 0) {
      // Now and then another user's box, which is not this user's to reopen.
      const std::size_t box = closed[(x.s.b / 3) % closed.size()];
      p.label = fmt::format("reopen_box {} of user {} adding {}", st.boxes[box].id, st.boxes[box].owner,
                            money_text(added));
      p.command = "reopen_box";
      p.args = {{"request", {{"box_local_id", st.boxes[box].id}, {"additional_amount", amount(added)}}}};
      p.taken = st.boxes[box].owner == x.user;
      p.book = [&st, box, added](const Json&) {
        st.boxes[box].open = true;
        st.boxes[box].opening += added;
        std::erase_if(st.closed_reports, [&](const auto& kv) { return kv.first.ends_with(" " + st.boxes[box].id); });
      };
      return p;
    }
    const std::int64_t opening = x.s.c % 4 == 0 ? 0 : cents_of(typed_amount(x.s.c));
    p.label = fmt::format("cash_register_open {}", money_text(opening));
    p.command = "cash_register_open";
    p.args = {{"request", {{"opening_amount", amount(opening)}, {"warehouse_id", kWarehouses[x.s.a / 2 % 2]}}}};
    p.taken = true;
    const std::int64_t owner = x.user;
    p.book = [&st, owner, opening](const Json& answer) {
      st.boxes.push_back({answer.value("local_box_id", std::string()), owner, true, opening});
    };
    return p;
  }
  const std::size_t box = *open;
  switch (x.s.b % 6) {
    case 0: {
      const std::int64_t counted = x.s.c % 2 ? st.expected(box) : cents_of(typed_amount(x.s.c));
      p.label = fmt::format("cash_register_close {} counted {}", st.boxes[box].id, money_text(counted));
      p.command = "cash_register_close";
      p.args = {{"countedCash", amount(std::max<std::int64_t>(counted, 0))}, {"cashCounts", Json::array()}};
      p.taken = true;
      p.book = [&st, box](const Json&) { st.boxes[box].open = false; };
      return p;
    }
    default: {
      const bool in = x.s.b % 6 <= 2;
      const std::int64_t available = st.expected(box);
      const std::int64_t cents = in ? 1 + x.s.c % 3000 : amount_against(std::max<std::int64_t>(available, 1), x.s.c);
      p.label = fmt::format("create_cash_movement {} {} (the box holds {})", in ? "ingreso" : "retiro",
                            money_text(cents), money_text(available));
      p.command = "create_cash_movement";
      p.args = {{"request", {{"movement_type", in ? "ingreso" : "retiro"}, {"amount", amount(cents)}}}};
      p.taken = cents > 0 && (in || cents <= available);
      p.book = [&st, box, in, cents](const Json&) {
        st.money.push_back({in ? Flow::MoneyIn : Flow::MoneyOut, box, 0, cents, 0, false, {}, {}});
      };
      return p;
    }
  }
}

// ---- sales and their payments ----

std::string product_name(std::int64_t product) { return fmt::format("Producto {}", product); }
// The name a line of the pack carries: the promotions report sums them.
constexpr const char* kPackPromotion = "Pack de 6";

Json sale_line(const LineBook& line) {
  const double total = amount(line.quantity * line.price);
  Json out{{"local_id", line.id},
              {"product_id", line.product},
              {"quantity", line.quantity},
              {"unit_price", amount(line.price)},
              {"unit_price_for_backend", amount(line.price)},
              {"subtotal", total},
              {"taxe", 0.0},
              {"total_price", total},
              {"discount_net", 0.0},
              {"discount", 0.0},
              {"discount_method", "2"},
              {"discount_distributed", 0.0},
              {"individual_discount_on_subtotal", 0.0},
              {"tax_percent", 0.0},
              {"tax_method", "1"},
              {"product_name", product_name(line.product)}};
  if (line.unit != 0) out["sale_unit_id"] = line.unit;
  if (line.unit == kPackUnit) out["promotion_name"] = kPackPromotion;
  return out;
}

// A line of a sale at the counter: a dish by the unit, the soda by the unit,
// the box or the pack, the cheese by the gram or the kilo, or the combo.
LineBook counter_line(const std::string& id, std::uint32_t r) {
  LineBook line{id, kProducts[r % 3], 1 + static_cast<std::int64_t>(r / 3 % 3),
                100 + static_cast<std::int64_t>(r / 9 % 2400), 0};
  switch (r / 27 % 9) {
    case 3: line.product = kSoda; break;
    case 4: line.product = kSoda, line.unit = kBoxUnit, line.own = 12 * kMilli; break;
    case 5: line.product = kSoda, line.unit = kPackUnit, line.own = 6 * kMilli; break;
    case 6:
      // 250 g, 500 g or 750 g at a cent or two the gram.
      line.product = kCheese, line.unit = kGramUnit, line.own = 1;
      line.quantity *= 250;
      line.price = 1 + r / 9 % 2;
      break;
    case 7: line.product = kCheese, line.quantity = 1; break;
    case 8:
      line.product = kCombo;
      line.takes = {{kSoda, 2 * kMilli}, {kCheese, 250}};
      break;
    default: break;
  }
  return line;
}

Plan create_sale(const Ctx& x) {
  State& st = *x.state;
  SaleBook sale;
  sale.id = x.id;
  sale.warehouse = kWarehouses[x.s.b / 7 % 2];
  sale.client = kClients[x.s.c % kClients.size()];
  const int line_count = 1 + static_cast<int>(x.s.a / 2 % 2);
  Json lines = Json::array();
  for (int i = 0; i < line_count; ++i) {
    const LineBook line = counter_line(fmt::format("{}-d{}", x.id, i + 1), x.s.b / (11 + 5 * i));
    lines.push_back(sale_line(line));
    sale.total += line.quantity * line.price;
    sale.lines.push_back(line);
  }
  // The payments at the counter, never above the total.
  struct Paid {
    std::int64_t method, cents, change_cents;
  };
  std::vector<Paid> paid;
  const std::string client = sale.client;
  switch (x.s.c / 3 % 7) {
    case 1: paid.push_back({kCash, sale.total, 0}); break;
    case 2: paid.push_back({kCash, std::max<std::int64_t>(sale.total / 3, 1), 0}); break;
    case 3: {
      const std::int64_t held = client.empty() ? 500 : st.credit[client];
      paid.push_back({kStoreCredit, std::min(sale.total, held + static_cast<std::int64_t>(x.s.a / 4 % 2)), 0});
      break;
    }
    case 4:
      paid.push_back({method_of(x.s.a / 8), std::min<std::int64_t>(100, sale.total), 0});
      paid.push_back({kCard, std::min<std::int64_t>(100, sale.total - std::min<std::int64_t>(100, sale.total)), 0});
      break;
    case 5: paid.push_back({kCash, sale.total, x.s.a / 16 % 2 ? -1 : 50}); break;
    default: break;
  }
  Json payments = Json::array();
  const std::string now = time::now_rfc3339();
  bool taken = st.open_box(x.user).has_value();
  std::int64_t credit = client.empty() ? 0 : st.credit[client];
  for (std::size_t i = 0; i < paid.size(); ++i) {
    if (paid[i].cents <= 0) continue;
    payments.push_back(Json{{"local_id", fmt::format("{}-p{}", x.id, i + 1)},
                            {"date", now},
                            {"payment_method_id", paid[i].method},
                            {"amount", amount(paid[i].cents)},
                            {"change", amount(paid[i].change_cents)}});
    if (paid[i].change_cents < 0) taken = false;
    if (paid[i].method == kStoreCredit) {
      if (client.empty() || credit < paid[i].cents || paid[i].change_cents != 0) taken = false;
      credit -= paid[i].cents;
    }
  }
  Json header{{"local_id", x.id},      {"date", now},          {"warehouse_id", sale.warehouse},
              {"client_id", 0},        {"receipt_type", "00"}, {"sub_total", amount(sale.total)},
              {"tax_net", 0.0},        {"grand_total", amount(sale.total)}, {"tax_rate", 0.0},
              {"discount", 0.0},       {"shipping", 0.0},      {"auto_invoice", false},
              {"calculation_snapshot_json", "{}"}};
  if (!client.empty()) header["client_local_id"] = client;
  Plan p;
  std::string sold;
  for (const LineBook& l : sale.lines) sold += fmt::format(" {} x {}{}", l.quantity, l.product, l.unit ? fmt::format(" in {}", l.unit) : "");
  p.label = fmt::format("create_sale {} of{} client '{}' total {} paid {}", x.id, sold, client,
                        money_text(sale.total), payments.dump());
  p.command = "create_sale";
  p.args = {{"request", {{"sale", header}, {"details", lines}, {"payments", payments}, {"device_id", "dev-pagina"}}}};
  // A take beyond the shelf is refused.
  p.taken = taken && st.on_the_shelf(sale.lines, sale.warehouse);
  const std::int64_t user = x.user;
  p.book = [&st, sale, paid, user](const Json&) mutable {
    sale.box = *st.open_box(user);
    sale.at = st.now_seconds();
    const std::size_t index = st.sales.size();
    for (const auto& line : sale.lines) {
      st.move_line(line, sale.warehouse, line.quantity, "Venta", fmt::format("sale {}", index));
    }
    for (std::size_t i = 0; i < paid.size(); ++i) {
      const auto& payment = paid[i];
      if (payment.cents <= 0) continue;
      sale.paid += payment.cents;
      if (payment.method == kStoreCredit) st.credit[sale.client] -= payment.cents;
      st.money.push_back({Flow::SalePayment, sale.box, payment.method, payment.cents, index, false, sale.client,
                          fmt::format("{}-p{}", sale.id, i + 1)});
    }
    st.sales.push_back(std::move(sale));
  };
  return p;
}

// A sale picked among those still owed now and then, else any.
std::optional<std::size_t> pick_sale(const State& st, std::uint32_t x) {
  if (st.sales.empty()) return std::nullopt;
  std::vector<std::size_t> owed, live;
  for (std::size_t i = 0; i < st.sales.size(); ++i) {
    if (!st.sales[i].live) continue;
    live.push_back(i);
    if (st.owed(st.sales[i]) > 0) owed.push_back(i);
  }
  if (x % 3 != 0 && !owed.empty()) return owed[(x / 3) % owed.size()];
  if (live.empty()) return std::nullopt;
  return live[(x / 3) % live.size()];
}

LaterPayment later_payment_of(const State& st, std::size_t sale, std::uint32_t b, std::uint32_t c) {
  const std::int64_t method = method_of(c);
  const SaleBook& s = st.sales[sale];
  std::int64_t figure = st.owed(s);
  // Store credit is tried at the holder's credit, to the cent.
  if (method == kStoreCredit && !s.client.empty() && c / 4 % 2 == 0) {
    figure = std::min(figure, st.credit.at(s.client));
  }
  return {sale, method, amount_against(std::max<std::int64_t>(figure, 1), b)};
}

Plan no_sale_yet() {
  Plan p;
  p.label = "no sale yet: cash_register_status";
  p.command = "cash_register_status";
  p.args = Json::object();
  p.taken = true;
  p.book = [](const Json&) {};
  return p;
}

Plan add_sale_payment(const Ctx& x) {
  State& st = *x.state;
  const auto sale = pick_sale(st, x.s.b);
  if (!sale) return no_sale_yet();
  const LaterPayment pay = later_payment_of(st, *sale, x.s.c / 4, x.s.a / 2);
  auto credit = st.credit;
  std::map<std::size_t, std::int64_t> paid;
  Plan p;
  p.label = fmt::format("add_sale_payment {} method {} amount {} (owed {})", st.sales[*sale].id, pay.method,
                        money_text(pay.cents), money_text(st.owed(st.sales[*sale])));
  p.command = "add_sale_payment";
  p.args = {{"saleLocalId", st.sales[*sale].id},
            {"paymentMethodId", pay.method},
            {"amount", amount(pay.cents)},
            {"change", 0}};
  p.taken = later_payment_taken(st, x.user, pay, credit, paid);
  const std::int64_t user = x.user;
  p.book = [&st, user, pay](const Json& answer) {
    book_later_payment(st, user, pay, answer.is_string() ? answer.get<std::string>() : std::string());
  };
  return p;
}

Json receivable_payment(const std::string& sale, const LaterPayment& pay) {
  return Json{{"sale_local_id", sale}, {"payment_method_id", pay.method}, {"amount", amount(pay.cents)},
              {"change", 0},         {"date", "2025-03-01"},           {"device_id", "any"}};
}

Plan receivable_payment_step(const Ctx& x) {
  State& st = *x.state;
  const auto sale = pick_sale(st, x.s.b);
  if (!sale) return no_sale_yet();
  LaterPayment pay = later_payment_of(st, *sale, x.s.c / 4, x.s.a / 2);
  pay.allowance = 0;
  auto credit = st.credit;
  std::map<std::size_t, std::int64_t> paid;
  Plan p;
  p.label = fmt::format("register_receivable_payment {} method {} amount {} (owed {})", st.sales[*sale].id,
                        pay.method, money_text(pay.cents), money_text(st.owed(st.sales[*sale])));
  p.command = "register_receivable_payment";
  p.args = {{"request", receivable_payment(st.sales[*sale].id, pay)}};
  p.taken = later_payment_taken(st, x.user, pay, credit, paid);
  const std::int64_t user = x.user;
  p.book = [&st, user, pay](const Json&) { book_later_payment(st, user, pay); };
  return p;
}

// Two payments in one request: both are taken or neither.
Plan batch_payments(const Ctx& x) {
  State& st = *x.state;
  const auto first = pick_sale(st, x.s.b);
  if (!first) return no_sale_yet();
  const auto second = pick_sale(st, x.s.b / 7 + 1);
  std::vector<LaterPayment> pays = {later_payment_of(st, *first, x.s.c / 4, x.s.a / 2),
                                    later_payment_of(st, *second, x.s.c / 97, x.s.a / 11)};
  // The second one on the same sale meets the balance the first one left.
  if (*first == *second) pays[1].cents = std::max<std::int64_t>(1, pays[1].cents / 2);
  for (auto& pay : pays) pay.allowance = 0;
  auto credit = st.credit;
  std::map<std::size_t, std::int64_t> paid;
  Plan p;
  p.taken = true;
  Json list = Json::array();
  for (const auto& pay : pays) {
    p.taken = later_payment_taken(st, x.user, pay, credit, paid) && p.taken;
    list.push_back(receivable_payment(st.sales[pay.sale].id, pay));
  }
  p.label = fmt::format("register_batch_payments {}", list.dump());
  p.command = "register_batch_payments";
  p.args = {{"request", {{"payments", list}, {"device_id", "any"}}}};
  const std::int64_t user = x.user;
  p.book = [&st, user, pays](const Json&) {
    for (const auto& pay : pays) book_later_payment(st, user, pay);
  };
  return p;
}

// ---- returns ----

// A return gives back one of the line's units, or 250 g of cheese.
std::int64_t returned_at_once(const LineBook& line) { return line.unit == kGramUnit ? 250 : 1; }

Plan create_return(const Ctx& x) {
  State& st = *x.state;
  std::vector<std::pair<std::size_t, std::size_t>> returnable;
  for (std::size_t i = 0; i < st.sales.size(); ++i) {
    if (!st.sales[i].live || st.sales[i].open_order) continue;
    for (std::size_t l = 0; l < st.sales[i].lines.size(); ++l) {
      // A line the books know no id of (an order's first dish) is not asked for.
      const LineBook& line = st.sales[i].lines[l];
      if (line.returned + returned_at_once(line) <= line.quantity && !line.id.empty()) returnable.emplace_back(i, l);
    }
  }
  if (returnable.empty()) return no_sale_yet();
  const std::size_t sale_index = returnable[x.s.b % returnable.size()].first;
  const std::size_t line_index = returnable[x.s.b % returnable.size()].second;
  const SaleBook& sale = st.sales[sale_index];
  const LineBook& line = sale.lines[line_index];
  const std::int64_t back = returned_at_once(line);
  const std::int64_t total = back * line.price;
  std::int64_t requested = 0;
  switch (x.s.c % 4) {
    case 1: requested = total; break;
    case 2: requested = std::max<std::int64_t>(total / 2, 1); break;
    case 3: requested = total + 100; break;
    default: break;
  }
  std::int64_t method = std::array<std::int64_t, 3>{kCash, kCard, kStoreCredit}[x.s.c / 4 % 3];
  if (method == kStoreCredit && sale.client.empty()) method = kCash;
  const bool restock = x.s.b / 5 % 3 != 0;
  const std::int64_t refund = std::min(requested, total);
  Json header{{"local_id", x.id},         {"date", time::now_rfc3339()}, {"warehouse_id", sale.warehouse},
              {"sale_local_id", sale.id}, {"client_id", 0},         {"receipt_type", "00"},
              {"doc_mod_kind", "00"},     {"sub_total", amount(total)}, {"tax_net", 0.0},
              {"grand_total", amount(total)}, {"tax_rate", 0.0},    {"discount", 0.0},
              {"shipping", 0.0},          {"statut", "received"},   {"type_return", "parcial"}};
  Json request{{"sale_return", header}, {"is_total", false}, {"device_id", "x"}, {"restock_inventory", restock}};
  request["details"] = Json::array({Json{{"local_id", x.id + "-d"},
                                         {"sale_detail_local_id", line.id},
                                         {"product_id", line.product},
                                         {"sale_unit_id", line.unit ? Json(line.unit) : Json()},
                                         {"quantity", static_cast<double>(back)},
                                         {"unit_price", amount(line.price)},
                                         {"total", amount(total)},
                                         {"tax_net", 0.0},
                                         {"tax_method", "1"},
                                         {"discount", 0.0},
                                         {"discount_method", "2"}}});
  if (requested > 0) {
    request["sale_return"]["refund_payment_method_id"] = method;
    request["refund_amount"] = amount(requested);
  }
  Plan p;
  p.label = fmt::format("create_sale_return {} of {} of {} line {} ({} x {}{}; {} refunded by {}{})", x.id, back,
                        sale.id, line.id, line.quantity, line.product,
                        line.unit ? fmt::format(" in {}", line.unit) : "", money_text(refund), method,
                        restock ? "" : ", not restocked");
  p.command = "create_sale_return";
  p.args = {{"request", request}};
  p.taken = refund == 0 || st.open_box(x.user).has_value();
  const std::int64_t user = x.user;
  const std::string return_id = x.id;
  p.book = [&st, user, sale_index, line_index, restock, refund, method, return_id, total, back](const Json&) {
    SaleBook& s = st.sales[sale_index];
    LineBook& l = s.lines[line_index];
    l.returned += back;
    // What the line took goes back by the line's own measure.
    if (restock) st.move_line(l, s.warehouse, -back, "Devolución", "return " + return_id);
    st.returns.push_back({return_id, sale_index, total, std::max<std::int64_t>(refund, 0), {}});
    if (refund <= 0) return;
    // What the sale had been paid goes back first; the rest of the refund
    // takes nothing from it.
    const std::int64_t taken = std::min(s.paid, refund);
    s.paid -= taken;
    s.taken += taken;
    if (method == kStoreCredit) st.credit[s.client] += refund;
    st.money.push_back({Flow::Refund, *st.open_box(user), method, refund, sale_index, false, {}, {}});
  };
  return p;
}

// ---- store credit, expenses, purchases ----

Plan deposit(const Ctx& x) {
  State& st = *x.state;
  const bool supplier = x.s.b % 3 == 0;
  const std::string holder = supplier ? kSuppliers[x.s.b / 3 % 2] : kClients[1 + x.s.b / 3 % 2];
  const std::int64_t method = x.s.c % 7 == 0 ? kStoreCredit : method_of(x.s.c / 7 % 3);
  const std::int64_t cents = cents_of(typed_amount(x.s.a / 2));
  Plan p;
  p.label = fmt::format("add_advance {} {} method {}", holder, money_text(cents), method);
  p.command = "add_advance";
  p.args = {{"request",
             {{"entity_type", supplier ? "supplier" : "client"},
              {"entity_local_id", holder},
              {"payment_method_id", method},
              {"amount", amount(cents)}}}};
  p.taken = method != kStoreCredit && cents > 0 && st.open_box(x.user).has_value();
  const std::int64_t user = x.user;
  p.book = [&st, user, holder, method, cents](const Json&) {
    st.credit[holder] += cents;
    st.money.push_back({Flow::Deposit, *st.open_box(user), method, cents, 0, false, {}, {}});
  };
  return p;
}

Plan create_expense(const Ctx& x) {
  State& st = *x.state;
  const std::int64_t cents = cents_of(typed_amount(x.s.b));
  const std::int64_t method = x.s.c % 3 == 0 ? kCard : kCash;
  Plan p;
  p.label = fmt::format("create_expense {} method {}", money_text(cents), method);
  p.command = "create_expense";
  p.args = {{"request",
             {{"date", "2025-03-01"},
              {"warehouse_id", kWarehouses[x.s.a / 2 % 2]},
              {"expense_category_id", -3},
              {"details", "Gasto"},
              {"amount", amount(cents)},
              {"metodo_pago", nullptr},
              {"metodo_pago_id", method},
              {"bank_account_id", nullptr}}}};
  p.taken = cents > 0 && st.open_box(x.user).has_value();
  const std::int64_t user = x.user;
  p.book = [&st, user, method, cents](const Json&) {
    st.money.push_back({Flow::Expense, *st.open_box(user), method, cents, 0, false, {}, {}});
  };
  return p;
}

// Now as the company's wall clock writes it, with its offset.
std::string local_time_text() {
  const std::int64_t at = std::chrono::duration_cast<std::chrono::seconds>(time::now().time_since_epoch()).count();
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}-05:00", fmt::gmtime(static_cast<std::time_t>(at + kLocalOffset)));
}

Plan create_purchase(const Ctx& x) {
  State& st = *x.state;
  PurchaseBook purchase;
  purchase.supplier = kSuppliers[x.s.b % 2];
  purchase.warehouse = kWarehouses[x.s.b / 2 % 2];
  // A dish, the soda by the unit or by the box of 12, or kilos of cheese.
  const std::uint32_t what = x.s.b / 4 % 6;
  purchase.product = what < 3 ? kProducts[what] : what < 5 ? kSoda : kCheese;
  const bool by_box = what == 4;
  purchase.quantity = 1 + x.s.b / 24 % 4;
  purchase.stocked = purchase.quantity * (by_box ? 12 : 1) * kMilli;
  const std::int64_t cost = 100 + x.s.c % 1500;
  purchase.total = purchase.quantity * cost;
  std::int64_t method = kCash, cents = 0;
  switch (x.s.c / 1500 % 6) {
    case 1: cents = purchase.total; break;
    case 2: cents = std::max<std::int64_t>(purchase.total / 2, 1); break;
    case 3: method = kCard, cents = purchase.total; break;
    case 4:
      method = kStoreCredit;
      cents = std::min(purchase.total, st.credit[purchase.supplier] + static_cast<std::int64_t>(x.s.a / 2 % 2));
      break;
    default: break;
  }
  Json payments = Json::array();
  if (cents > 0) payments.push_back(Json{{"payment_method_id", method}, {"amount", amount(cents)}});
  Json line{{"product_id", purchase.product}, {"quantity", purchase.quantity}, {"cost", amount(cost)},
            {"tax_percent", 0.0}, {"tax_method", "1"}, {"discount", 0.0}, {"total", amount(purchase.total)},
            {"product_name", product_name(purchase.product)}};
  if (by_box) line["purchase_unit_id"] = kBoxUnit;
  Plan p;
  p.label = fmt::format("create_purchase from {} of {} x {}{} total {} paid {}", purchase.supplier,
                        purchase.quantity, purchase.product, by_box ? " by the box" : "", money_text(purchase.total),
                        payments.dump());
  p.command = "create_purchase";
  p.args = {{"request",
             {{"supplier_local_id", purchase.supplier}, {"warehouse_id", purchase.warehouse},
              {"date", local_time_text()}, {"invoice_number", "001-001-" + x.id}, {"sub_total", amount(purchase.total)},
              {"tax_net", 0.0}, {"grand_total", amount(purchase.total)}, {"discount", 0.0}, {"shipping", 0.0},
              {"payments", payments}, {"is_xml", false}, {"notes", nullptr}, {"receipt_type", "01"},
              {"authorization_number", nullptr}, {"details", Json::array({line})}}}};
  p.taken = (cents == 0 || st.open_box(x.user).has_value()) &&
            (method != kStoreCredit || st.credit[purchase.supplier] >= cents);
  const std::int64_t user = x.user;
  p.book = [&st, user, purchase, method, cents](const Json& answer) mutable {
    purchase.id = answer.value("local_id", std::string());
    st.move(purchase.product, purchase.warehouse, purchase.stocked, "Compra", fmt::format("purchase {}", st.purchases.size()));
    if (cents > 0) {
      purchase.paid = cents;
      if (method == kStoreCredit) {
        st.credit[purchase.supplier] -= cents;
        purchase.credit_used = cents;
      }
      st.money.push_back({Flow::PurchasePayment, *st.open_box(user), method, cents, st.purchases.size(), false, {}, {}});
    }
    st.purchases.push_back(std::move(purchase));
  };
  return p;
}

std::optional<std::size_t> pick_purchase(const State& st, std::uint32_t x) {
  std::vector<std::size_t> live;
  for (std::size_t i = 0; i < st.purchases.size(); ++i) {
    if (st.purchases[i].live) live.push_back(i);
  }
  if (live.empty()) return std::nullopt;
  return live[x % live.size()];
}

// Only what is still owed is booked; store credit pays it only when the
// supplier holds all of it.
Plan payable_payment(const Ctx& x) {
  State& st = *x.state;
  const auto purchase = pick_purchase(st, x.s.b);
  if (!purchase) return no_sale_yet();
  const PurchaseBook& pu = st.purchases[*purchase];
  const std::int64_t owed = std::max<std::int64_t>(0, pu.total - pu.paid);
  const std::int64_t method = std::array<std::int64_t, 3>{kCash, kCard, kStoreCredit}[x.s.c % 3];
  std::int64_t figure = owed;
  if (method == kStoreCredit && x.s.c / 3 % 2 == 0) figure = std::min(figure, st.credit[pu.supplier]);
  const std::int64_t cents = amount_against(std::max<std::int64_t>(figure, 1), x.s.a / 2);
  const std::int64_t applied = std::min(cents, owed);
  Plan p;
  p.label = fmt::format("register_payable_payment {} method {} amount {} (owed {})", pu.id, method,
                        money_text(cents), money_text(owed));
  p.command = "register_payable_payment";
  p.args = {{"request",
             {{"purchase_local_id", pu.id}, {"amount", amount(cents)}, {"date", "2025-03-05"},
              {"payment_method_id", method}}}};
  p.taken = cents > 0 && st.open_box(x.user).has_value() &&
            (method != kStoreCredit || st.credit[pu.supplier] >= applied);
  const std::int64_t user = x.user;
  const std::size_t index = *purchase;
  p.book = [&st, user, index, method, applied](const Json&) {
    PurchaseBook& bought = st.purchases[index];
    bought.paid += applied;
    if (method == kStoreCredit) {
      st.credit[bought.supplier] -= applied;
      bought.credit_used += applied;
    }
    st.money.push_back({Flow::PurchasePayment, *st.open_box(user), method, applied, index, false, {}, {}});
  };
  return p;
}

// A deleted purchase gives back its stock, the cash it paid out and the
// store credit it took; cash a closed box counted stays paid out of it.
Plan delete_purchase(const Ctx& x) {
  State& st = *x.state;
  // Mostly a purchase of the goods, whose shelf runs low.
  std::vector<std::size_t> goods;
  for (std::size_t i = 0; i < st.purchases.size(); ++i) {
    if (st.purchases[i].live && st.purchases[i].product >= kSoda) goods.push_back(i);
  }
  const auto purchase = x.s.c % 3 != 0 && !goods.empty() ? std::optional<std::size_t>(goods[x.s.b % goods.size()])
                                                         : pick_purchase(st, x.s.b);
  if (!purchase) return no_sale_yet();
  Plan p;
  p.label = fmt::format("delete_purchase {} of {} of {} (the shelf holds {})", st.purchases[*purchase].id,
                        st.purchases[*purchase].stocked, st.purchases[*purchase].product,
                        st.stock_of(st.purchases[*purchase].product, st.purchases[*purchase].warehouse));
  p.command = "delete_purchase";
  p.args = {{"localId", st.purchases[*purchase].id}};
  // What it stocked must still be on the shelf to be taken back (no order
  // holds enough of a dish to matter beside its stock).
  const PurchaseBook& bought = st.purchases[*purchase];
  p.taken = bought.stocked <= st.stock_of(bought.product, bought.warehouse) &&
            std::none_of(st.money.begin(), st.money.end(), [&](const MoneyRow& r) {
              return r.flow == Flow::PurchasePayment && r.owner_row == *purchase && is_cash(r.method) &&
                     !st.boxes[r.box].open;
            });
  const std::size_t index = *purchase;
  p.book = [&st, index](const Json&) {
    PurchaseBook& bought = st.purchases[index];
    bought.live = false;
    // A deleted purchase leaves the card; what it stocked leaves the shelf.
    st.add_stock(bought.product, bought.warehouse, -bought.stocked);
    st.unlist(fmt::format("purchase {}", index));
    st.credit[bought.supplier] += bought.credit_used;
  };
  return p;
}

// ---- restaurant orders ----

Json order_dish(const LineBook& line) {
  return Json{{"product_id", line.product},       {"product_name", product_name(line.product)},  {"product_code", nullptr},
              {"quantity", line.quantity},        {"unit_price", amount(line.price)}, {"tax_percent", 0.0},
              {"tax_method", "1"},                {"discount", 0.0},          {"discount_method", "2"},
              {"total_price", amount(line.quantity * line.price)}, {"nota_res", nullptr}};
}

LineBook order_line_of(std::uint32_t r) {
  return {"", kProducts[r % 3], 1 + static_cast<std::int64_t>(r / 3 % 3), 100 + static_cast<std::int64_t>(r / 9 % 2400),
          0};
}

// An order still open, now and then one with a dish added after it was taken
// (whose line the books know by the id the addition answered).
std::optional<std::size_t> pick_open_order(const State& st, std::uint32_t x, bool with_known_line = false) {
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < st.sales.size(); ++i) {
    const SaleBook& s = st.sales[i];
    const bool known = s.knows_a_line();
    if (s.live && s.open_order && (!with_known_line || known)) open.push_back(i);
  }
  if (open.empty()) return std::nullopt;
  return open[x % open.size()];
}

// A new order of one dish at the table, as the order screen sends it.
Json order_header(const SaleBook& order, const Json& notes) {
  return Json{{"warehouse_id", order.warehouse}, {"client_id", 0},
              {"client_local_id", order.client.empty() ? Json() : Json(order.client)},
              {"type_order", "mesa"},           {"table_id", kTable},
              {"receipt_type", "00"},           {"sub_total", amount(order.total)},
              {"tax_net", 0.0},                 {"grand_total", amount(order.total)},
              {"tax_rate", 0.0},                {"discount", 0.0},
              {"notes", notes},                 {"details", Json::array({order_dish(order.lines[0])})},
              {"order_time", nullptr}};
}

// Books a new order under the id its creation answered.
std::function<void(const Json&)> booking_new_order(State& st, SaleBook order) {
  return [&st, order = std::move(order)](const Json& answer) mutable {
    order.id = answer.is_string() ? answer.get<std::string>() : answer.value("local_id", std::string());
    st.sales.push_back(std::move(order));
  };
}

Plan take_order(const Ctx& x) {
  State& st = *x.state;
  SaleBook order;
  order.warehouse = kWarehouses[x.s.b / 7 % 2];
  order.client = kClients[x.s.c % kClients.size()];
  order.open_order = true;
  order.order = true;
  order.lines.push_back(order_line_of(x.s.b / 14));
  order.total = order.lines[0].quantity * order.lines[0].price;
  const Json header = order_header(order, nullptr);
  Plan p;
  p.label = fmt::format("create_restaurant_order client '{}' total {}", order.client, money_text(order.total));
  p.command = "create_restaurant_order";
  p.args = {{"request", header}};
  p.taken = st.open_box(x.user).has_value();
  p.book = booking_new_order(st, std::move(order));
  return p;
}

// A dish added to an open order, or one added before lowered or taken off.
Plan change_order(const Ctx& x) {
  State& st = *x.state;
  const bool lower = x.s.c % 3 == 0;
  const auto order = pick_open_order(st, x.s.b, lower);
  if (!order) return no_sale_yet();
  const std::size_t index = *order;
  const SaleBook& o = st.sales[index];
  Plan p;
  p.command = lower ? "update_restaurant_order_lines" : "append_restaurant_order_items";
  if (!lower) {
    const LineBook line = order_line_of(x.s.a / 2);
    p.label = fmt::format("append_restaurant_order_items {} of {} x {} at {}", o.id, line.quantity, line.product,
                          money_text(line.price));
    p.args = {{"request",
               {{"sale_local_id", o.id}, {"sub_total", 0.0}, {"tax_net", 0.0}, {"grand_total", 0.0},
                {"discount", 0.0}, {"new_details", Json::array({order_dish(line)})}}}};
    p.taken = true;
    // An account grows only from an open source, within what it has left
    // of each dish beside the source's other accounts.
    if (o.source) {
      const SaleBook& source = st.sales[*o.source];
      p.taken = source.live && source.open_order;
      std::vector<LineBook> after = o.lines;
      after.push_back(line);
      for (const LineBook& l : after) {
        std::int64_t wanted = 0;
        for (const LineBook& m : after) wanted += m.product == l.product ? m.quantity : 0;
        if (wanted > st.source_left(*o.source, l.product, index)) p.taken = false;
      }
      p.label += fmt::format(" (an account of {})", source.id);
    }
    p.book = [&st, index, line](const Json& answer) {
      LineBook added = line;
      added.id = answer.is_array() && !answer.empty() && answer[0].is_string() ? answer[0].get<std::string>() : "";
      st.sales[index].lines.push_back(added);
      st.sales[index].total += added.quantity * added.price;
    };
    return p;
  }
  std::vector<std::size_t> known;
  for (std::size_t l = 0; l < o.lines.size(); ++l) {
    if (!o.lines[l].id.empty()) known.push_back(l);
  }
  const std::size_t line = known[x.s.a / 2 % known.size()];
  const std::int64_t kept = static_cast<std::int64_t>(x.s.a / 8 % static_cast<std::uint32_t>(o.lines[line].quantity));
  const std::int64_t after = o.total - (o.lines[line].quantity - kept) * o.lines[line].price;
  Json request{{"sale_local_id", o.id}};
  if (kept == 0) {
    request["removed_detail_ids"] = Json::array({o.lines[line].id});
  } else {
    request["keep_quantities"] = Json::array({Json::array({o.lines[line].id, kept})});
  }
  p.label = fmt::format("update_restaurant_order_lines {} line {} kept at {} (total {} after, paid {})", o.id,
                        o.lines[line].id, kept, money_text(after), money_text(o.paid));
  p.args = {{"request", request}};
  // Its payments are its own: its total does not fall below them. A source
  // keeps what its accounts hold.
  std::vector<LineBook> lines_after = o.lines;
  if (kept == 0) {
    lines_after.erase(lines_after.begin() + static_cast<long>(line));
  } else {
    lines_after[line].quantity = kept;
  }
  p.taken = after >= o.paid + o.taken && st.holds_its_accounts(index, lines_after);
  p.book = [&st, index, line, kept, after](const Json&) {
    SaleBook& changed = st.sales[index];
    changed.total = after;
    if (kept == 0) {
      changed.lines.erase(changed.lines.begin() + static_cast<long>(line));
    } else {
      changed.lines[line].quantity = kept;
    }
  };
  return p;
}

// Paid at the till by one method or two; a cent over what it owes passes.
Plan pay_order(const Ctx& x) {
  State& st = *x.state;
  const auto order = pick_open_order(st, x.s.b);
  if (!order) return no_sale_yet();
  const std::size_t index = *order;
  const SaleBook& o = st.sales[index];
  const std::int64_t owed = st.owed(o);
  struct Paid {
    std::int64_t method, cents;
  };
  std::vector<Paid> paid;
  // Now and then billed at the till to a client, often another than the
  // order's: that client's store credit pays then.
  const bool billed_here = x.s.a / 64 % 3 == 0;
  const std::string billed = billed_here ? kClients[1 + x.s.a / 192 % 2] : o.client;
  const std::int64_t held = billed.empty() ? 500 : st.credit.at(billed);
  switch (x.s.c % 8) {
    case 0: break;
    case 1: paid.push_back({kCash, owed}); break;
    case 2: paid.push_back({kCard, owed + 1}); break;
    case 3: paid.push_back({kTransfer, std::max<std::int64_t>(owed / 2, 1)}); break;
    case 4: paid.push_back({kStoreCredit, std::min(owed, held + static_cast<std::int64_t>(x.s.a / 2 % 2))}); break;
    case 5: paid.push_back({kCash, std::min<std::int64_t>(100, owed)}); paid.push_back({kCard, owed - 100}); break;
    case 6: paid.push_back({kCash, owed + 2}); break;
    default: paid.push_back({method_of(x.s.a / 4), cents_of(typed_amount(x.s.a / 16))}); break;
  }
  Json payments = Json::array();
  bool taken = st.open_box(x.user).has_value();
  std::int64_t sum = 0, credit = billed.empty() ? 0 : st.credit.at(billed);
  std::vector<Paid> sent;
  for (const Paid& pay : paid) {
    if (pay.cents <= 0) continue;
    sent.push_back(pay);
    payments.push_back(Json{{"local_id", fmt::format("{}-p{}", x.id, sent.size())},
                            {"date", time::now_rfc3339()},
                            {"payment_method_id", pay.method},
                            {"amount", amount(pay.cents)},
                            {"change", 0}});
    sum += pay.cents;
    if (pay.method == kStoreCredit) {
      if (billed.empty() || credit < pay.cents) taken = false;
      credit -= pay.cents;
    }
  }
  if (sum > owed + 1) taken = false;
  if (st.accounts_pending(index)) taken = false;
  Plan p;
  p.label = fmt::format("pay_restaurant_order {} (total {}, owed {}{}) paid {}{}", o.id, money_text(o.total),
                        money_text(owed), o.source ? ", an account of " + st.sales[*o.source].id : "",
                        payments.dump(), billed_here ? fmt::format(" billed to '{}'", billed) : "");
  p.command = "pay_restaurant_order";
  p.args = {{"request", {{"sale_local_id", o.id}, {"payments", payments}, {"device_id", "dev-pagina"}}}};
  if (billed_here) p.args["request"]["client_local_id"] = billed;
  p.taken = taken;
  const std::int64_t user = x.user;
  const std::string id = x.id;
  p.book = [&st, index, sent, user, billed, id](const Json&) {
    SaleBook& s = st.sales[index];
    s.open_order = false;
    s.box = *st.open_box(user);
    s.client = billed;
    s.at = st.now_seconds();
    for (const auto& line : s.lines) st.move_line(line, s.warehouse, line.quantity, "Venta", fmt::format("sale {}", index));
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const Paid& pay = sent[i];
      s.paid += pay.cents;
      if (pay.method == kStoreCredit) st.credit[billed] -= pay.cents;
      st.money.push_back(
          {Flow::SalePayment, s.box, pay.method, pay.cents, index, false, billed, fmt::format("{}-p{}", id, i + 1)});
    }
  };
  return p;
}

// ---- split bills ----

// An account split off an order: taken only from an open source, each dish
// within what the source holds and gave up beside its other live accounts.
// Mostly an open source, now and then one paid or cancelled.
Plan make_account(const Ctx& x) {
  State& st = *x.state;
  // Mostly from a dish the books know the line of, so the source can be
  // reduced by it afterwards.
  std::vector<std::size_t> open, known, closed;
  for (std::size_t i = 0; i < st.sales.size(); ++i) {
    const SaleBook& s = st.sales[i];
    if (!s.order || s.source) continue;
    (s.live && s.open_order ? open : closed).push_back(i);
    if (s.live && s.open_order && s.knows_a_line()) known.push_back(i);
  }
  const bool from_closed = x.s.c % 5 == 0 && !closed.empty();
  if (open.empty() && !from_closed) return no_sale_yet();
  const bool from_known = !from_closed && x.s.c % 3 != 0 && !known.empty();
  const std::size_t index = from_closed  ? closed[x.s.b % closed.size()]
                            : from_known ? known[x.s.b % known.size()]
                                         : open[x.s.b % open.size()];
  const SaleBook& source = st.sales[index];
  std::vector<LineBook> candidates;
  for (const LineBook& l : source.lines) {
    if (!from_known || !l.id.empty()) candidates.push_back(l);
  }
  LineBook line = candidates.empty() ? order_line_of(x.s.a / 2) : candidates[x.s.a / 2 % candidates.size()];
  line.id.clear();
  line.returned = 0;
  // Now and then a dish the source never had.
  if (x.s.a % 7 == 0) line.product = kProducts[(x.s.a / 7) % kProducts.size()];
  const std::int64_t left = st.source_left(index, line.product, kNoBox);
  line.quantity = 1 + static_cast<std::int64_t>(x.s.c / 5 % static_cast<std::uint32_t>(left + 1));
  SaleBook account;
  account.warehouse = source.warehouse;
  account.open_order = true;
  account.order = true;
  account.source = index;
  account.lines.push_back(line);
  account.total = line.quantity * line.price;
  // As the page makes an account: marked, paid before it is served.
  Json header = order_header(account, "Cuenta dividida");
  header["split_from_sale_local_id"] = source.id;
  header["restaurant_payment_flow"] = "prepaid";
  header["is_split_sale"] = true;
  Plan p;
  p.label = fmt::format("create_restaurant_order account of {} ({}) with {} x {} (the source has {} left)",
                        source.id, source.live && source.open_order ? "open" : "closed", line.quantity, line.product,
                        left);
  p.command = "create_restaurant_order";
  p.args = {{"request", header}};
  p.taken = st.open_box(x.user).has_value() && source.live && source.open_order && line.quantity <= left;
  p.book = booking_new_order(st, std::move(account));
  return p;
}

// The source cut down after its accounts were paid: a line the books know
// removed, kept at less or (refused) raised. What it gives up is kept as
// taken off; reduced to nothing it is cancelled as a cancelled order is.
Plan reduce_source(const Ctx& x) {
  State& st = *x.state;
  std::vector<std::size_t> sources;
  for (std::size_t i = 0; i < st.sales.size(); ++i) {
    const SaleBook& s = st.sales[i];
    const bool known = s.knows_a_line();
    const bool split = std::any_of(st.sales.begin(), st.sales.end(), [i](const SaleBook& a) { return a.source == i; });
    if (s.order && !s.source && known && split) sources.push_back(i);
  }
  if (sources.empty()) return no_sale_yet();
  const std::size_t index = sources[x.s.b % sources.size()];
  const SaleBook& o = st.sales[index];
  std::vector<std::size_t> known;
  for (std::size_t l = 0; l < o.lines.size(); ++l) {
    if (!o.lines[l].id.empty()) known.push_back(l);
  }
  const std::size_t line = known[x.s.a / 2 % known.size()];
  const LineBook& l = o.lines[line];
  Json request{{"sale_local_id", o.id}, {"removed_detail_ids", Json::array()}};
  std::int64_t kept = 0;
  switch (x.s.c % 4) {
    case 0: request["removed_detail_ids"].push_back(l.id); break;
    case 1: kept = l.quantity + 1; break;
    default: kept = static_cast<std::int64_t>(x.s.a / 8 % static_cast<std::uint32_t>(l.quantity + 1)); break;
  }
  if (x.s.c % 4 != 0) request["keep_quantities"] = Json::array({Json::array({l.id, kept})});
  std::vector<LineBook> after = o.lines;
  std::map<std::int64_t, std::int64_t> taken_off = o.taken_off;
  taken_off[l.product] += l.quantity - std::min(kept, l.quantity);
  if (kept == 0) {
    after.erase(after.begin() + static_cast<long>(line));
  } else {
    after[line].quantity = std::min(kept, l.quantity);
  }
  std::int64_t total = 0;
  for (const LineBook& left : after) total += left.quantity * left.price;
  Plan p;
  p.label = fmt::format("reduce_order_after_split {} line {} of {} {} (paid {}, total {} after)", o.id, l.id,
                        l.quantity, x.s.c % 4 == 0 ? "removed" : fmt::format("kept at {}", kept), money_text(o.paid),
                        money_text(total));
  p.command = "reduce_order_after_split";
  p.args = {{"request", request}};
  // An account never gives a dish back to its source; what the source was
  // paid stays paid on what is left; with nothing left it is cancelled,
  // which its accounts not yet taken off it and a closed box's cash refuse.
  p.taken = o.live && o.open_order && kept <= l.quantity &&
            (after.empty() ? !st.money_counted_in_a_closed_box(index) && !st.accounts_pending(index, taken_off)
                           : o.paid + o.taken <= total);
  p.book = [&st, index, after, taken_off, total](const Json&) {
    SaleBook& cut = st.sales[index];
    cut.lines = after;
    cut.taken_off = taken_off;
    cut.total = total;
    if (after.empty()) {
      st.give_back_credit(index);
      cut.live = false;
    }
  };
  return p;
}

// An open order cancelled, or a sale (a paid order among them) deleted: the
// stock a sale took and the store credit its payments took go back, and its
// payments count in no box; cash a closed box counted stays.
Plan remove_sale(const Ctx& x) {
  State& st = *x.state;
  const bool order = x.s.c % 2 == 0;
  std::optional<std::size_t> picked;
  if (order) {
    picked = pick_open_order(st, x.s.b);
  } else {
    // Now and then a paid account of a split bill.
    std::vector<std::size_t> sold, accounts;
    for (std::size_t i = 0; i < st.sales.size(); ++i) {
      if (st.sales[i].live && !st.sales[i].open_order) sold.push_back(i);
      if (st.sales[i].live && !st.sales[i].open_order && st.sales[i].source) accounts.push_back(i);
    }
    if (x.s.c / 2 % 3 == 0 && !accounts.empty()) {
      picked = accounts[x.s.b % accounts.size()];
    } else if (!sold.empty()) {
      picked = sold[x.s.b % sold.size()];
    }
  }
  if (!picked) return no_sale_yet();
  const std::size_t index = *picked;
  const SaleBook& s = st.sales[index];
  Plan p;
  if (order) {
    p.label = fmt::format("cancel_restaurant_order {} (paid {})", s.id, money_text(s.paid));
    p.command = "cancel_restaurant_order";
    p.args = {{"saleLocalId", s.id}};
  } else {
    p.label = fmt::format("delete_sales {} (paid {}{})", s.id, money_text(s.paid), s.has_returns() ? ", returned" : "");
    p.command = "delete_sales";
    p.args = {{"localIds", Json::array({s.id})}};
  }
  // A closed box keeps every figure it counted: the sale among its sales,
  // and each of its payments.
  const bool of_a_closed_box = s.box != kNoBox && !st.boxes[s.box].open;
  p.taken = !s.has_returns() && !st.money_counted_in_a_closed_box(index) && !of_a_closed_box &&
            !(order && st.accounts_pending(index));
  p.book = [&st, index](const Json&) {
    SaleBook& gone = st.sales[index];
    if (!gone.open_order) {
      for (const auto& line : gone.lines) {
        for (const auto& [product, per] : line.shelf()) st.add_stock(product, gone.warehouse, line.quantity * per);
      }
      // A deleted sale leaves the card.
      st.unlist(fmt::format("sale {}", index));
    }
    st.give_back_credit(index);
    if (gone.source && !gone.open_order) st.release_account_share(index);
    gone.live = false;
  };
  return p;
}

// ---- corrections of a sale's payments ----

// A payment the books know the id of deleted, made cash or lowered. Refused
// on a sale with returns or gone, and when a closed box counted the payment
// (any change of its method or amount moves that box's figures); what store
// credit it gives back goes to the client whose credit paid.
Plan correct_payment(const Ctx& x) {
  State& st = *x.state;
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < st.money.size(); ++i) {
    const MoneyRow& r = st.money[i];
    if (r.flow == Flow::SalePayment && !r.removed && !r.id.empty() && st.sales[r.owner_row].live) rows.push_back(i);
  }
  if (rows.empty()) return no_sale_yet();
  const std::size_t row = rows[x.s.b % rows.size()];
  const MoneyRow& r = st.money[row];
  const SaleBook& sale = st.sales[r.owner_row];
  enum class Change { Delete, ToCash, Lower } change = static_cast<Change>(x.s.c % 3);
  if (change == Change::ToCash && r.method == kCash) change = Change::Lower;
  const std::int64_t after = change == Change::Delete ? 0
                             : change == Change::ToCash ? r.cents
                                                        : std::max<std::int64_t>(1, r.cents / 2);
  const std::int64_t method = change == Change::ToCash ? kCash : r.method;
  Plan p;
  if (change == Change::Delete) {
    p.label = fmt::format("delete_sale_payment {} of {} method {} (box {})", r.id, money_text(r.cents), r.method,
                          st.boxes[r.box].id);
    p.command = "delete_sale_payment";
    p.args = {{"paymentLocalId", r.id}};
  } else {
    p.label = fmt::format("update_sale_payment {} of {} method {} to {} method {} (box {})", r.id, money_text(r.cents),
                          r.method, money_text(after), method, st.boxes[r.box].id);
    p.command = "update_sale_payment";
    p.args = {{"request", {{"payment_local_id", r.id}, {"payment_method_id", method}, {"amount", amount(after)}}}};
  }
  const bool unchanged = change != Change::Delete && method == r.method && after == r.cents;
  p.taken = !sale.has_returns() && (st.boxes[r.box].open || unchanged);
  p.book = [&st, row, after, method](const Json&) {
    MoneyRow& m = st.money[row];
    SaleBook& s = st.sales[m.owner_row];
    s.paid -= m.cents - after;
    if (m.method == kStoreCredit) st.credit[m.holder] += m.cents - (method == kStoreCredit ? after : 0);
    if (after == 0) {
      m.removed = true;
    } else {
      m.cents = after;
      m.method = method;
    }
  };
  return p;
}

// ---- refunds added to a return and removed ----

Plan add_refund(const Ctx& x) {
  State& st = *x.state;
  if (st.returns.empty()) return no_sale_yet();
  const std::size_t index = x.s.b % st.returns.size();
  const ReturnBook& r = st.returns[index];
  const SaleBook& sale = st.sales[r.sale];
  std::int64_t method = std::array<std::int64_t, 3>{kCash, kCard, kStoreCredit}[x.s.c % 3];
  if (method == kStoreCredit && sale.client.empty()) method = kCash;
  const std::int64_t cents = amount_against(std::max<std::int64_t>(r.total - r.refunded, 1), x.s.c / 3);
  Plan p;
  p.label = fmt::format("add_sale_return_payment {} of {} method {} (refunded {} of {})", r.id, money_text(cents),
                        method, money_text(r.refunded), money_text(r.total));
  p.command = "add_sale_return_payment";
  p.args = {{"request",
             {{"sale_return_local_id", r.id}, {"amount", amount(cents)}, {"payment_method_id", method},
              {"date", "2025-03-02"}}}};
  p.taken = cents > 0 && r.refunded + cents <= r.total + 1 && st.open_box(x.user).has_value();
  const std::int64_t user = x.user;
  p.book = [&st, index, method, cents, user](const Json& answer) {
    ReturnBook& ret = st.returns[index];
    SaleBook& s = st.sales[ret.sale];
    const std::int64_t taken = std::min(s.paid, cents);
    s.paid -= taken;
    s.taken += taken;
    if (method == kStoreCredit) st.credit[s.client] += cents;
    ret.refunded += cents;
    st.money.push_back({Flow::Refund, *st.open_box(user), method, cents, ret.sale, false, {}, {}});
    ret.later.push_back({answer.value("local_id", std::string()), st.money.size() - 1, taken});
  };
  return p;
}

Plan remove_refund(const Ctx& x) {
  State& st = *x.state;
  std::vector<std::pair<std::size_t, std::size_t>> live;
  for (std::size_t r = 0; r < st.returns.size(); ++r) {
    for (std::size_t l = 0; l < st.returns[r].later.size(); ++l) {
      const LaterRefund& refund = st.returns[r].later[l];
      if (!refund.id.empty() && !st.money[refund.row].removed) live.emplace_back(r, l);
    }
  }
  if (live.empty()) return no_sale_yet();
  const std::size_t ret_index = live[x.s.b % live.size()].first;
  const std::size_t refund_index = live[x.s.b % live.size()].second;
  const LaterRefund& refund = st.returns[ret_index].later[refund_index];
  const MoneyRow& row = st.money[refund.row];
  const SaleBook& sale = st.sales[st.returns[ret_index].sale];
  Plan p;
  p.label = fmt::format("delete_sale_return_payment {} of {} method {} (box {})", refund.id, money_text(row.cents),
                        row.method, st.boxes[row.box].id);
  p.command = "delete_sale_return_payment";
  p.args = {{"paymentLocalId", refund.id}};
  // The store credit it gave must still be there to take back.
  p.taken = !(is_cash(row.method) && !st.boxes[row.box].open) &&
            (row.method != kStoreCredit || st.credit.at(sale.client) >= row.cents);
  p.book = [&st, ret_index, refund_index](const Json&) {
    ReturnBook& ret = st.returns[ret_index];
    const LaterRefund& gone = ret.later[refund_index];
    MoneyRow& r = st.money[gone.row];
    SaleBook& s = st.sales[ret.sale];
    r.removed = true;
    ret.refunded -= r.cents;
    if (r.method == kStoreCredit) st.credit[s.client] -= r.cents;
    s.paid += gone.taken;
    s.taken -= gone.taken;
  };
  return p;
}

// ---- stock moved outside the sales: work orders, counts and adjustments ----

// A quantity of one of the goods in its own unit: whole sodas, quarters of a
// kilo of cheese.
double goods_quantity(std::int64_t product, std::int64_t thousandths) {
  return product == kCheese ? static_cast<double>(thousandths) / kMilli : static_cast<double>(thousandths / kMilli);
}
std::int64_t goods_step(std::int64_t product) { return product == kCheese ? 250 : kMilli; }

// A work order's parts leave the shelf when it is made, within the shelf;
// deleted, they come back.
Plan work_order_step(const Ctx& x) {
  State& st = *x.state;
  Plan p;
  std::vector<std::size_t> live;
  for (std::size_t i = 0; i < st.work_orders.size(); ++i) {
    // One whose answer was lost with its process has no id to name.
    if (st.work_orders[i].live && !st.work_orders[i].id.empty()) live.push_back(i);
  }
  if (x.s.c % 3 == 0 && !live.empty()) {
    const std::size_t index = live[x.s.b % live.size()];
    const WorkOrderBook& w = st.work_orders[index];
    p.label = fmt::format("delete_work_order {} (took {} of {})", w.id, w.taken, w.product);
    p.command = "delete_work_order";
    p.args = {{"localId", w.id}};
    p.taken = true;
    p.book = [&st, index](const Json&) {
      WorkOrderBook& gone = st.work_orders[index];
      gone.live = false;
      st.add_stock(gone.product, gone.warehouse, gone.taken);
      st.unlist(fmt::format("work order {}", index));
    };
    return p;
  }
  WorkOrderBook order;
  order.warehouse = kWarehouses[x.s.b % 2];
  order.product = x.s.b / 2 % 2 ? kCheese : kSoda;
  order.taken = goods_step(order.product) * (1 + static_cast<std::int64_t>(x.s.b / 4 % 4));
  const double quantity = goods_quantity(order.product, order.taken);
  const Json line{{"product_id", order.product}, {"type_product", "1"}, {"product_name", product_name(order.product)},
                  {"quantity", quantity}, {"unit_price", 1}, {"total", quantity}};
  p.label = fmt::format("create_work_order of {} x {} in {} (the shelf holds {})", quantity, order.product,
                        order.warehouse, st.stock_of(order.product, order.warehouse));
  p.command = "create_work_order";
  p.args = {{"request",
             {{"vehicle_local_id", "veh-1"}, {"client_id", 0}, {"warehouse_id", order.warehouse},
              {"sub_total", quantity}, {"tax_net", 0}, {"discount", 0}, {"grand_total", quantity},
              {"lines", Json::array({line})}}}};
  p.taken = order.taken <= st.stock_of(order.product, order.warehouse);
  p.book = [&st, order](const Json& answer) mutable {
    order.id = answer.value("local_id", std::string());
    const std::size_t index = st.work_orders.size();
    st.move(order.product, order.warehouse, -order.taken, "Orden de trabajo", fmt::format("work order {}", index));
    st.work_orders.push_back(std::move(order));
  };
  return p;
}

// A count sets the shelf's figure; an adjustment adds to it or takes from
// it, never below 0.
Plan adjust_step(const Ctx& x) {
  State& st = *x.state;
  const std::int64_t product = x.s.b % 2 ? kCheese : kSoda;
  const std::int64_t warehouse = kWarehouses[x.s.b / 2 % 2];
  const bool count = x.s.c % 2 == 0;
  const std::int64_t before = st.stock_of(product, warehouse);
  const std::int64_t steps = static_cast<std::int64_t>(x.s.c / 2 % 41);
  // A count near what the books hold, now and then of an empty shelf; an
  // adjustment of up to twenty steps either way.
  const bool empty = x.s.c / 82 % 3 == 0;
  const std::int64_t value = count ? (empty ? 0 : std::max<std::int64_t>(0, before + (steps - 20) * goods_step(product) * 2))
                                   : (steps - 20) * goods_step(product);
  const std::int64_t delta = count ? value - before : std::max(value, -before);
  Plan p;
  p.label = fmt::format("adjust_product_stock {} {} of {} in {} (the shelf holds {})", count ? "set" : "add",
                        goods_quantity(product, value), product, warehouse, before);
  p.command = "adjust_product_stock";
  p.args = {{"request",
             {{"product_id", product}, {"warehouse_id", warehouse}, {"mode", count ? "set" : "add"},
              {"value", product == kCheese ? static_cast<double>(value) / kMilli : static_cast<double>(value / kMilli)}}}};
  p.taken = true;
  p.book = [&st, product, warehouse, delta](const Json&) {
    st.move(product, warehouse, delta, delta > 0 ? "Ajuste (+)" : "Ajuste (-)", "adjustment");
  };
  return p;
}

// ---- money arguments in forms that are no amount ----

Plan odd_argument(const Ctx& x) {
  State& st = *x.state;
  Plan p;
  p.taken = false;
  p.book = [](const Json&) {};
  const std::uint32_t form = x.s.b % 8;
  if (form == 7) {
    p.label = "cash_register_close with countedCash \"12.50\"";
    p.command = "cash_register_close";
    p.args = {{"countedCash", "12.50"}, {"cashCounts", Json::array()}};
    return p;
  }
  const auto sale = pick_sale(st, x.s.c);
  if (!sale) return no_sale_yet();
  Json args{{"saleLocalId", st.sales[*sale].id}, {"paymentMethodId", kCash}, {"amount", 0.01}};
  const std::array<Json, 5> changes = {Json("0"), Json(true), Json(nullptr), Json::array(), Json::object()};
  if (form < changes.size()) args["change"] = changes[form];
  if (form == 6) {
    args["amount"] = "0.01";
    args["change"] = 0;
  }
  p.label = fmt::format("add_sale_payment with {}", args.dump());
  p.command = "add_sale_payment";
  p.args = args;
  return p;
}

struct StepKind {
  int weight;
  Plan (*plan)(const Ctx&);
};
constexpr StepKind kStepKinds[] = {
    {6, box_step},        {8, create_sale},      {4, add_sale_payment}, {3, receivable_payment_step},
    {2, batch_payments},  {4, create_return},    {2, deposit},          {2, create_expense},
    {3, create_purchase}, {3, payable_payment},  {2, delete_purchase},  {2, odd_argument},
    {4, take_order},      {3, change_order},     {4, pay_order},        {2, remove_sale},
    {2, add_refund},      {1, remove_refund},    {3, make_account},     {2, reduce_source},
    {2, correct_payment},  {2, work_order_step},  {2, adjust_step},
};
constexpr std::uint32_t kBoxStep = 0;

}  // namespace

std::vector<Step> random_steps(std::uint32_t seed, int count) {
  std::mt19937 random(seed);
  int total = 0;
  for (const auto& k : kStepKinds) total += k.weight;
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    int roll = static_cast<int>(random() % static_cast<std::uint32_t>(total));
    std::uint32_t kind = 0;
    while (roll >= kStepKinds[kind].weight) roll -= kStepKinds[kind++].weight;
    std::uint32_t a = random();
    const std::uint32_t b = random(), c = random();
    if (i < 2) {
      kind = kBoxStep;
      a = (a & ~1U) | static_cast<std::uint32_t>(i);
    }
    steps.push_back({kind, a, b, c});
  }
  return steps;
}

Plan Books::plan(const Step& step, const std::string& id) const {
  const Road road = step.a % 2 ? Road::Terminal : Road::Page;
  Plan p = kStepKinds[step.kind % std::size(kStepKinds)].plan(Ctx{m_state, step, id, road, user_of(road)});
  p.road = road;
  return p;
}

Books::Outcome Books::record(const Plan& plan, const Reply& reply) {
  Outcome out;
  out.accepted = reply.ok;
  out.line = fmt::format("{} by the {}: {}", plan.label, road_name(plan.road),
                         reply.ok ? "taken" : "refused: " + reply.value.dump());
  if (reply.ok != plan.taken) {
    out.disagreement = fmt::format("  the books {} it, the program {} it\n", plan.taken ? "take" : "refuse",
                                   reply.ok ? "took" : "refused");
  }
  if (reply.ok && plan.taken) plan.book(reply.value);
  return out;
}

Books::Outcome Books::run(const Roads& roads, const Step& step, const std::string& id) {
  const Plan p = plan(step, id);
  return record(p, roads(p.road, p.command, p.args));
}

std::optional<Reply> Books::settle_unanswered(const Step& step, const std::string& id,
                                              const Figures& shown) const {
  if (differences(figures(), shown).empty()) return Reply{false, Json("lost with its process")};
  const Plan p = plan(step, id);
  if (!p.taken) return std::nullopt;
  // The ids it handed out are the ones the books do not know yet.
  std::set<std::string> known;
  for (const auto& b : m_state->boxes) known.insert(b.id);
  for (const auto& pu : m_state->purchases) known.insert(pu.id);
  for (const auto& sale : m_state->sales) known.insert(sale.id);
  Json answer = Json::object();
  for (const auto& [key, unused] : shown) {
    const auto space = key.find(' ');
    const auto second = key.find(' ', space + 1);
    const std::string kind = key.substr(0, space);
    const std::string row = key.substr(space + 1, second == std::string::npos ? std::string::npos : second - space - 1);
    if (known.contains(row)) continue;
    if (kind == "box") answer["local_box_id"] = row;
    if (kind == "payable" || kind == "sale") answer["local_id"] = row;
  }
  const State before = *m_state;
  p.book(answer);
  const bool matches = differences(figures(), shown).empty();
  *m_state = before;
  if (!matches) return std::nullopt;
  return Reply{true, answer};
}

namespace {

// Thousandths as a figure with `decimals` decimals (3, 2 or 0), halves of
// the last one to even.
std::string thousandths_text(std::int64_t thousandths, int decimals) {
  std::int64_t step = 1;
  for (int i = decimals; i < 3; ++i) step *= 10;
  const std::int64_t magnitude = std::llabs(thousandths);
  std::int64_t units = magnitude / step;
  const std::int64_t rest = magnitude % step;
  if (rest * 2 > step || (rest * 2 == step && units % 2 == 1)) ++units;
  const std::string sign = thousandths < 0 && units != 0 ? "-" : "";
  if (decimals == 0) return sign + std::to_string(units);
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  return fmt::format("{}{}.{:0{}}", sign, units / scale, units % scale, decimals);
}

std::string local_day_of(std::int64_t at) {
  return fmt::format("{:%Y-%m-%d}", fmt::gmtime(static_cast<std::time_t>(at + kLocalOffset)));
}
std::string local_today() {
  return local_day_of(std::chrono::duration_cast<std::chrono::seconds>(time::now().time_since_epoch()).count());
}
// The whole run, for the reports of every sale.
constexpr const char* kFirstDay = "2025-01-01";
constexpr const char* kLastDay = "2030-12-31";

// Thousandths of its own unit of the product the live sales sold, on one
// company-local day or on any; the profit reports' lines net of what was
// returned, whether or not it went back on the shelf.
enum class Returns { Counted, Netted };
std::int64_t sold(const State& st, std::int64_t product, const std::string& day = {},
                  Returns returns = Returns::Counted) {
  std::int64_t out = 0;
  for (const SaleBook& s : st.sales) {
    if (!s.live || (!day.empty() && local_day_of(s.at) != day)) continue;
    for (const LineBook& l : s.lines) {
      if (l.product == product) out += (l.quantity - (returns == Returns::Netted ? l.returned : 0)) * l.own;
    }
  }
  return out;
}
std::int64_t on_every_shelf(const State& st, std::int64_t product) {
  std::int64_t out = 0;
  for (const std::int64_t w : kWarehouses) out += st.stock_of(product, w);
  return out;
}
std::int64_t opening_of(std::int64_t product) {
  for (const auto& [p, q] : kOpeningGoods) {
    if (p == product) return q * kMilli * static_cast<std::int64_t>(kWarehouses.size());
  }
  return product == kCombo ? 0 : kOpeningStock * kMilli * static_cast<std::int64_t>(kWarehouses.size());
}

// The product's movements, made at the same second grouped: the kardex lists
// those in any order.
std::vector<std::vector<MoveBook>> moves_by_time(const State& st, std::int64_t product) {
  std::vector<MoveBook> list;
  if (const auto it = st.moves.find(product); it != st.moves.end()) list = it->second;
  std::stable_sort(list.begin(), list.end(), [](const MoveBook& a, const MoveBook& b) { return a.at < b.at; });
  std::vector<std::vector<MoveBook>> out;
  for (const MoveBook& m : list) {
    if (out.empty() || out.back().back().at != m.at) out.emplace_back();
    out.back().push_back(m);
  }
  return out;
}
std::string kardex_row(const std::string& kind, const std::string& entry, const std::string& exit) {
  return kind + " " + entry + " " + exit;
}
// The card as "from <initial>: <rows of a moment> = <balance>; ... to <final>".
std::string kardex_text(const std::string& initial, const std::vector<std::vector<std::string>>& groups,
                        const std::vector<std::string>& balances, const std::string& final_stock) {
  std::string out = "from " + initial + ":";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<std::string> rows = groups[g];
    std::sort(rows.begin(), rows.end());
    out += " [";
    for (std::size_t r = 0; r < rows.size(); ++r) out += (r ? ", " : "") + rows[r];
    out += "] = " + (g < balances.size() ? balances[g] : "?") + ";";
  }
  return out + " to " + final_stock;
}

// The report rows of a product's sold quantity, by its line name.
void sold_rows(const State& st, Figures& out, const std::string& key, const std::string& day = {},
               Returns returns = Returns::Counted) {
  for (const std::int64_t p : kGoods) {
    const bool any = sold(st, p, day) > 0;
    if (any) out[key + " " + product_name(p)] = thousandths_text(sold(st, p, day, returns), 0);
  }
}

// The stock of the goods, their cards and the quantities the reports sum.
void goods_figures(const State& st, Figures& out) {
  for (const std::int64_t p : kCarded) {
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> balances;
    std::int64_t balance = opening_of(p);
    for (const auto& group : moves_by_time(st, p)) {
      groups.emplace_back();
      for (const MoveBook& m : group) {
        balance += m.delta;
        groups.back().push_back(kardex_row(m.kind, m.delta > 0 ? thousandths_text(m.delta, 2) : "",
                                           m.delta < 0 ? thousandths_text(-m.delta, 2) : ""));
      }
      balances.push_back(thousandths_text(balance, 2));
    }
    out[fmt::format("kardex {}", p)] = kardex_text(thousandths_text(opening_of(p), 2), groups, balances,
                                                   thousandths_text(on_every_shelf(st, p), 2));
  }
  sold_rows(st, out, "top_products");
  sold_rows(st, out, "profit", {}, Returns::Netted);
  sold_rows(st, out, "abc_inventory", {}, Returns::Netted);
  std::int64_t all = 0, packs = 0;
  for (const std::int64_t p : kGoods) all += sold(st, p, {}, Returns::Netted);
  for (const SaleBook& s : st.sales) {
    for (const LineBook& l : s.lines) packs += s.live && l.unit == kPackUnit ? l.quantity * l.own : 0;
  }
  if (std::any_of(kGoods.begin(), kGoods.end(), [&](std::int64_t p) { return sold(st, p) > 0; })) {
    out["profit_by_category Abarrotes"] = thousandths_text(all, 0);
  }
  if (packs > 0) out[std::string("promotions ") + kPackPromotion] = thousandths_text(packs, 2);
  out["dashboard top products"] = "as the books";
  if (st.untimed) return;
  const std::string today = local_today();
  sold_rows(st, out, "top_products today", today);
  // Over one day the pace is what that day sold; a product is listed while
  // its stock lasts less than 60 days at it.
  for (const std::int64_t p : {kSoda, kCheese}) {
    const std::int64_t pace = sold(st, p, today), held = on_every_shelf(st, p);
    if (pace > 0 && held > 0 && held < 60 * pace) out["stock_alerts " + product_name(p)] = thousandths_text(pace, 2);
  }
}

}  // namespace

void Books::untimed() { m_state->untimed = true; }

Figures Books::figures() const {
  const State& st = *m_state;
  Figures out;
  for (std::size_t b = 0; b < st.boxes.size(); ++b) {
    const std::string& id = st.boxes[b].id;
    std::int64_t count = 0, total = 0, credit = 0, lines = 0, lines_total = 0;
    for (std::size_t s = 0; s < st.sales.size(); ++s) {
      if (st.sales[s].box != b || !st.sales[s].live) continue;
      ++count;
      total += st.sales[s].total;
      for (const auto& line : st.sales[s].lines) {
        ++lines;
        lines_total += line.quantity * line.price;
      }
      std::int64_t here = 0;
      for (const auto& r : st.money) {
        if (r.flow == Flow::SalePayment && r.owner_row == s && r.box == b && !r.removed) here += r.cents;
      }
      credit += std::max<std::int64_t>(0, st.sales[s].total - here);
    }
    const std::int64_t expected = st.expected(b);
    if (!st.boxes[b].open) out["box " + id + " report"] = "as at its close";
    out["box " + id + " expected"] = money_text(expected);
    out["box " + id + " products"] = fmt::format("{} lines for {}", lines, money_text(lines_total));
    out["box " + id + " sales"] = fmt::format("{} for {}, {} of them on credit, {} in cash", count,
                                              money_text(total), money_text(credit),
                                              money_text(st.sum(b, Flow::SalePayment, true)));
    out["box " + id + " list"] = fmt::format(
        "{} close {} cash {} movements {} expenses {} purchases {} refunds {}",
        st.boxes[b].open ? "open" : "closed", money_text(expected),
        money_text(st.sum(b, Flow::SalePayment, true)),
        money_text(st.sum(b, Flow::MoneyIn, false) - st.sum(b, Flow::MoneyOut, false) + st.sum(b, Flow::Deposit, true)),
        money_text(st.sum(b, Flow::Expense, true)), money_text(st.sum(b, Flow::PurchasePayment, true)),
        money_text(st.sum(b, Flow::Refund, true)));
  }
  std::int64_t owed_to_the_shop = 0;
  for (const auto& s : st.sales) {
    if (!s.live) continue;
    const std::int64_t owed = st.owed(s);
    owed_to_the_shop += owed;
    out["sale " + s.id] = fmt::format("paid {} owes {} {}", money_text(s.paid), money_text(owed),
                                      State::state_of(s.paid + s.taken, s.total));
    if (owed > 0) out["receivable " + s.id] = money_text(owed);
  }
  out["dashboard owed"] = money_text(owed_to_the_shop);
  for (const auto& pu : st.purchases) {
    const std::int64_t owed = std::max<std::int64_t>(0, pu.total - pu.paid);
    if (pu.live && owed > 0) {
      out["payable " + pu.id] = fmt::format("paid {} owes {} {}", money_text(pu.paid), money_text(owed),
                                            State::state_of(pu.paid, pu.total));
    }
  }
  for (const auto& [holder, cents] : st.credit) out["credit " + holder] = money_text(cents);
  for (const auto& [key, quantity] : st.stock) out["stock " + key] = thousandths_text(quantity, 3);
  goods_figures(st, out);
  return out;
}

namespace {

std::string cents_text(const Json& value) {
  return value.is_number() ? money_text(cents_of(value.get<double>())) : "(" + value.dump() + ")";
}
std::string field_text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) ? cents_text(row.at(key)) : "(no " + std::string(key) + ")";
}

}  // namespace

namespace {

std::string cell_of(const Json& row, std::size_t column) {
  return row.is_array() && row.size() > column && row[column].is_string() ? row[column].get<std::string>()
                                                                         : "(" + row.dump() + ")";
}

// The kardex of every carded product and the reports' quantities of the
// goods, read through the commands. The card's rows are cut where the books
// cut theirs: movements of one moment may be listed in any order.
void shown_goods(const State& st, const Roads& roads, Road road, Figures& out) {
  // The kardex is the page's: terminals have no road to it.
  for (const std::int64_t p : road == Road::Page ? std::vector<std::int64_t>(kCarded.begin(), kCarded.end())
                                                 : std::vector<std::int64_t>{}) {
    const std::string key = fmt::format("kardex {}", p);
    const Reply card = roads(road, "product_kardex", {{"productId", p}, {"from", "2000-01-01"}, {"to", "2099-12-31"}});
    if (!card.ok) {
      out[key] = "refused: " + card.value.dump();
      continue;
    }
    std::map<std::string, std::string> cards;
    for (const Json& c : card.value.value("cards", Json::array())) {
      cards[c.value("label", std::string())] = c.value("value", std::string());
    }
    const Json rows = card.value.value("rows", Json::array());
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> balances;
    std::size_t next = 0;
    const auto take_group = [&](std::size_t size) {
      groups.emplace_back();
      for (std::size_t i = 0; i < size && next < rows.size(); ++i, ++next) {
        groups.back().push_back(kardex_row(cell_of(rows[next], 1), cell_of(rows[next], 3), cell_of(rows[next], 4)));
      }
      balances.push_back(next == 0 ? "?" : cell_of(rows[next - 1], 5));
    };
    // Untimed, every movement is of one moment: the cut cannot depend on
    // what the books hold before a lost answer is settled.
    for (const auto& group : st.untimed ? std::vector<std::vector<MoveBook>>{} : moves_by_time(st, p)) {
      if (next < rows.size()) take_group(group.size());
    }
    if (next < rows.size()) take_group(rows.size() - next);
    out[key] = kardex_text(cards["Stock inicial"], groups, balances, cards["Stock final"]);
  }
  const auto report = [&](const std::string& type, const std::string& from, const std::string& to, const std::string& key,
                          std::size_t column, const auto& listed) {
    const Reply r = roads(road, "run_report", {{"reportType", type}, {"from", from}, {"to", to}, {"params", nullptr}});
    if (!r.ok) {
      out[key] = "refused: " + r.value.dump();
      return;
    }
    for (const Json& row : r.value.value("rows", Json::array())) {
      const std::string name = cell_of(row, 0);
      if (listed(name)) out[key + " " + name] = cell_of(row, column);
    }
  };
  const auto goods = [](const std::string& name) {
    return std::any_of(kGoods.begin(), kGoods.end(), [&](std::int64_t p) { return product_name(p) == name; });
  };
  report("top_products", kFirstDay, kLastDay, "top_products", 1, goods);
  report("profit", kFirstDay, kLastDay, "profit", 1, goods);
  report("abc_inventory", kFirstDay, kLastDay, "abc_inventory", 1, goods);
  report("profit_by_category", kFirstDay, kLastDay, "profit_by_category", 2,
         [](const std::string& name) { return name == "Abarrotes"; });
  report("promotions", kFirstDay, kLastDay, "promotions", 2,
         [](const std::string& name) { return name == kPackPromotion; });
  // The dashboard's five best sellers: each of the goods it lists sold what
  // the books say, and none it leaves out sold more than the last it lists.
  const Reply dashboard = roads(road, "get_dashboard_report", {{"dateFrom", kFirstDay}, {"dateTo", kLastDay}});
  std::string top = "as the books";
  if (!dashboard.ok) top = "refused: " + dashboard.value.dump();
  const Json listed = dashboard.ok ? dashboard.value.value("top_products", Json::array()) : Json::array();
  double least = listed.empty() ? 0 : listed.back().value("qty", 0.0);
  for (const std::int64_t p : kGoods) {
    const double books = static_cast<double>(sold(st, p)) / kMilli;
    const auto it = std::find_if(listed.begin(), listed.end(),
                                 [&](const Json& row) { return row.value("name", std::string()) == product_name(p); });
    if (it != listed.end() && it->value("qty", -1.0) != books) {
      top = fmt::format("{} sold {}, the books say {}", product_name(p), it->value("qty", -1.0), books);
    }
    if (it == listed.end() && books > 0 && (listed.size() < 5 || books > least)) {
      top = fmt::format("{} left out with {} sold", product_name(p), books);
    }
  }
  out["dashboard top products"] = top;
  if (st.untimed) return;
  const std::string today = local_today();
  report("top_products", today, today, "top_products today", 1, goods);
  report("stock_alerts", today, today, "stock_alerts", 2, goods);
}

}  // namespace

Figures Books::shown(const Roads& roads, Road road, db::Database& db) const {
  const State& st = *m_state;
  Figures out;
  const auto refused = [&out](const std::string& key, const Reply& r) { out[key] = "refused: " + r.value.dump(); };
  const Reply boxes = roads(road, "list_boxes",
                            {{"page", 1}, {"perPage", 500}, {"sortBy", "opened_at"}, {"sortOrder", "desc"},
                             {"search", ""}, {"dateFrom", nullptr}, {"dateTo", nullptr}});
  if (!boxes.ok) refused("box list", boxes);
  for (const auto& row : boxes.ok ? boxes.value.value("boxes", Json::array()) : Json::array()) {
    out["box " + row.value("local_id", std::string()) + " list"] = fmt::format(
        "{} close {} cash {} movements {} expenses {} purchases {} refunds {}",
        row.value("status", -1) == 0 ? "open" : "closed", field_text(row, "total_close"),
        field_text(row, "cash_sales"), field_text(row, "total_movements"), field_text(row, "total_expenses"),
        field_text(row, "total_purchase_payments"), field_text(row, "total_refunds"));
  }
  for (const auto& b : st.boxes) {
    const Reply report = roads(road, "get_box_report", {{"boxLocalId", b.id}});
    if (!report.ok) {
      refused("box " + b.id + " expected", report);
      continue;
    }
    const Json& r = report.value;
    if (!b.open) {
      // Every figure of it, not only those the books keep.
      const auto [kept, first] = m_state->closed_reports.try_emplace(fmt::format("{} {}", road_name(road), b.id), r);
      out["box " + b.id + " report"] =
          first || kept->second == r ? "as at its close" : "was " + kept->second.dump() + ", now " + r.dump();
    }
    out["box " + b.id + " expected"] = field_text(r, "expected_close");
    out["box " + b.id + " sales"] =
        fmt::format("{} for {}, {} of them on credit, {} in cash", r.value("sales_count", -1),
                    field_text(r, "total_sales"), field_text(r, "credit_sales"), field_text(r, "cash_sales"));
    const Reply products = roads(road, "get_box_product_sales", {{"boxLocalId", b.id}});
    if (!products.ok || !products.value.is_array()) {
      refused("box " + b.id + " products", products);
      continue;
    }
    std::int64_t lines_total = 0;
    for (const auto& line : products.value) lines_total += cents_of(line.value("total", 0.0));
    out["box " + b.id + " products"] =
        fmt::format("{} lines for {}", products.value.size(), money_text(lines_total));
  }
  const Reply dashboard = roads(road, "get_dashboard_report", {{"dateFrom", kFirstDay}, {"dateTo", kLastDay}});
  if (!dashboard.ok) refused("dashboard owed", dashboard);
  if (dashboard.ok) out["dashboard owed"] = field_text(dashboard.value, "receivables_balance");
  const Reply sales = roads(road, "get_sales",
                            {{"page", 1}, {"perPage", 500}, {"search", ""}, {"sortBy", "date"}, {"sortOrder", "desc"},
                             {"dateFrom", nullptr}, {"dateTo", nullptr}, {"paymentStatus", nullptr},
                             {"receiptType", nullptr}, {"userFilter", nullptr}});
  if (!sales.ok) refused("sales", sales);
  for (const auto& row : sales.ok ? sales.value.value("sales", Json::array()) : Json::array()) {
    out["sale " + row.value("local_id", std::string())] =
        fmt::format("paid {} owes {} {}", field_text(row, "paid_amount"), field_text(row, "balance"),
                    row.value("payment_statut", std::string("(none)")));
  }
  // These lists hand out a bounded page at a time: read page after page.
  const auto every_page = [&](const std::string& command, Json args, const char* list, int per_page) {
    Json rows = Json::array();
    for (int page = 1; page <= 100; ++page) {
      args["page"] = page;
      args["perPage"] = per_page;
      const Reply r = roads(road, command, args);
      if (!r.ok) {
        refused(list, r);
        break;
      }
      const Json got = r.value.value(list, Json::array());
      for (const auto& row : got) rows.push_back(row);
      if (got.size() < static_cast<std::size_t>(per_page)) break;
    }
    return rows;
  };
  for (const auto& row :
       every_page("get_receivables", {{"search", ""}, {"sortBy", "date"}, {"sortOrder", "desc"}}, "receivables", 100)) {
    out["receivable " + row.value("local_id", std::string())] = field_text(row, "balance");
  }
  for (const auto& row : every_page("get_payables", {{"search", ""}}, "payables", 200)) {
    out["payable " + row.value("local_id", std::string())] =
        fmt::format("paid {} owes {} {}", field_text(row, "paid_amount"), field_text(row, "balance"),
                    row.value("payment_statut", std::string("(none)")));
  }
  for (const char* type : {"client", "supplier"}) {
    Json ids = Json::array();
    for (const auto& [holder, unused] : kOpeningCredit) {
      if ((holder[0] == 'c') == (type[0] == 'c')) ids.push_back(holder);
    }
    const Reply balances = roads(road, "get_advance_balances", {{"entityType", type}, {"localIds", ids}});
    if (!balances.ok) refused(std::string("credit of ") + type, balances);
    for (const auto& row : balances.ok ? balances.value : Json::array()) {
      out["credit " + row.value("local_id", std::string())] = field_text(row, "balance");
    }
  }
  shown_goods(st, roads, road, out);
  auto g = db.lock();
  auto rows = g.conn().prepare("SELECT product_id || '@' || warehouse_id, qte FROM product_warehouses_local");
  if (!rows.ok()) {
    out["stock"] = "unreadable: " + rows.error().message;
    return out;
  }
  for (;;) {
    auto more = rows->step();
    if (!more.ok()) out["stock"] = "unreadable: " + more.error().message;
    if (!more.ok() || !*more) break;
    out["stock " + rows->text(0)] = fmt::format("{:.3f}", rows->real(1));
  }
  return out;
}

std::string differences(const Figures& books, const Figures& shown) {
  std::string out;
  Figures all = books;
  all.insert(shown.begin(), shown.end());
  for (const auto& [key, unused] : all) {
    const auto l = books.find(key);
    const auto s = shown.find(key);
    const std::string lv = l == books.end() ? "(none)" : l->second;
    const std::string sv = s == shown.end() ? "(none)" : s->second;
    if (lv != sv) out += fmt::format("  {}: the books say {}, the program shows {}\n", key, lv, sv);
  }
  return out;
}

// ---- runs in processes that are killed ----

namespace {

void append_line(const std::string& path, const Json& line) {
  const std::string text = line.dump() + "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write a line: a kill lands before or after it, never inside.
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

Step step_of(const Json& line) {
  const Json& s = line.at("step");
  return {s.at(0).get<std::uint32_t>(), s.at(1).get<std::uint32_t>(), s.at(2).get<std::uint32_t>(),
          s.at(3).get<std::uint32_t>()};
}

}  // namespace

std::string book_log(Books& books, const std::string& path, const Roads& roads, db::Database& db) {
  std::ifstream in(path);
  std::string differ;
  std::optional<std::pair<Step, std::string>> unanswered;
  for (std::string text; std::getline(in, text);) {
    auto line = json::parse(text);
    if (!line.ok()) return "unreadable log line: " + text + "\n";
    if (line->contains("step")) {
      unanswered = {step_of(*line), line->at("id").get<std::string>()};
    } else if (line->contains("reply") && unanswered) {
      const Json& r = line->at("reply");
      (void)books.record(books.plan(unanswered->first, unanswered->second), Reply{r.at("ok").get<bool>(), r.at("value")});
      unanswered.reset();
    } else if (line->contains("differ")) {
      differ += line->at("differ").get<std::string>();
    }
  }
  if (!unanswered) return differ;
  const Figures shown = books.shown(roads, Road::Page, db);
  const auto reply = books.settle_unanswered(unanswered->first, unanswered->second, shown);
  if (!reply) {
    const std::string text = fmt::format("after a kill in {}:\n{}", books.plan(unanswered->first, unanswered->second).label,
                                         differences(books.figures(), shown));
    append_line(path, Json{{"differ", text}});
    return differ + text;
  }
  append_line(path, Json{{"reply", {{"ok", reply->ok}, {"value", reply->value}}}});
  (void)books.record(books.plan(unanswered->first, unanswered->second), *reply);
  return differ;
}

void run_logged(Books& books, const Roads& roads, const std::vector<Step>& steps, const std::string& id_prefix,
                const std::string& path, const std::function<void(std::size_t)>& after) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string id = id_prefix + std::to_string(i);
    const Step& s = steps[i];
    append_line(path, Json{{"step", {s.kind, s.a, s.b, s.c}}, {"id", id}});
    const Plan p = books.plan(s, id);
    const Reply reply = roads(p.road, p.command, p.args);
    append_line(path, Json{{"reply", {{"ok", reply.ok}, {"value", reply.value}}}});
    const auto outcome = books.record(p, reply);
    if (!outcome.disagreement.empty()) append_line(path, Json{{"differ", outcome.line + "\n" + outcome.disagreement}});
    after(i);
  }
}

// ---- the roads and the shop ----

Roads roads_of(App& app, PageCall page) {
  return [&app, page = std::move(page)](Road road, const std::string& name, const Json& args) -> Reply {
    if (road == Road::Page) {
      const command::Answer answer = page(name, args);
      auto value = json::parse(answer.json);
      return {answer.ok, value.ok() ? *value : Json(answer.json)};
    }
    const command::LanRow* row = app.dispatcher().find_lan(name);
    if (row == nullptr) return {false, Json("no LAN row for " + name)};
    const RequestCtx ctx = RequestCtx::lan(
        {.device_id = "terminal-3", .permissions = kRights, .user_id = kTerminalUser, .empresa_id = 1});
    const command::Shell shell = app.shell();
    const command::LanCall call{name, args, ctx, "terminal-3", true, shell};
    auto answer = row->run(call);
    return answer.ok() ? Reply{true, *answer} : Reply{false, Json(answer.error().message)};
  };
}

std::string seed_shop(db::Database& db) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  std::vector<std::string> statements = {
      "INSERT INTO warehouses (remote_id, empresa_id, name, is_default, is_transactional, updated_at) VALUES "
      "(3, 1, 'Bodega 3', 0, 1, 'x')",
      "INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
      "billing_method_code, is_active, updated_at) VALUES (33, 1, 'Transferencia', 'transferencia', '01', '01', 1, 'x')",
      "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, is_credit_available, updated_at) VALUES "
      "('cli-1', 901, 1, 'Ana', '0102030405', 1, 'x'), ('cli-2', 902, 1, 'Luis', '0912345678', 1, 'x')",
      "INSERT INTO suppliers_local (local_id, remote_id, empresa_id, name, dni, sync_status, updated_at) VALUES "
      "('sup-1', 77, 1, 'Proveedor', '1790012345001', 'local', 'x'), "
      "('sup-2', 78, 1, 'Distribuidora', '1790012346001', 'local', 'x')",
      // No cloud takes payment corrections here, so they hold no close.
      "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('sync_mode', 'standalone', 'x')",
      "UPDATE settings_snapshot SET control_caja = 1 WHERE id = 1",
      fmt::format("INSERT INTO tables_local (remote_id, empresa_id, name, space_id, capacity, capacity_enabled, "
                  "updated_at) VALUES ({}, 1, 'Mesa', 1, 100000, 1, 'x')",
                  kTable),
  };
  for (const auto& [holder, cents] : kOpeningCredit) {
    statements.push_back(fmt::format(
        "INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
        "payment_method_id, date, created_at) VALUES ('apertura-{0}', 1, '{1}', '{0}', 'deposit', {2}, 1, 'x', 'x')",
        holder, holder[0] == 'c' ? "client" : "supplier", money_text(cents)));
  }
  for (const std::int64_t p : kProducts) {
    statements.push_back(fmt::format(
        "INSERT INTO products_local (remote_id, local_id, empresa_id, name, code, type_product, cost, tax_id, "
        "tax_percent, sinLote, is_active, updated_at) VALUES ({0}, 'p-{0}', 1, 'Producto {0}', 'C{0}', '1', 1, 4, 15, "
        "1, 1, 'x')",
        p));
    for (const std::int64_t w : kWarehouses) {
      statements.push_back(fmt::format("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, "
                                       "qte, updated_at) VALUES ({}, {}, 1, {}, 'x')",
                                       p, w, kOpeningStock));
    }
  }
  // The goods: their units, the combo's recipe, their category, their stock.
  statements.push_back(fmt::format(
      "INSERT INTO units_local (remote_id, empresa_id, name, operator, operator_value, updated_at) VALUES "
      "({}, 1, 'Caja', '*', 12, 'x'), ({}, 1, 'Gramo', '/', 1000, 'x'), ({}, 1, 'Paquete', '*', 6, 'x')",
      kBoxUnit, kGramUnit, kPackUnit));
  statements.push_back(
      fmt::format("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES ({}, 1, 'Abarrotes', 'x')",
                  kGoodsCategory));
  for (const std::int64_t p : kGoods) {
    statements.push_back(fmt::format(
        "INSERT INTO products_local (remote_id, local_id, empresa_id, name, code, type_product, cost, tax_id, "
        "tax_percent, sinLote, is_active, category_id, updated_at) VALUES ({0}, 'p-{0}', 1, 'Producto {0}', 'C{0}', "
        "'{1}', 1, 4, 15, 1, 1, {2}, 'x')",
        p, p == kCombo ? "7" : "1", kGoodsCategory));
  }
  statements.push_back(fmt::format(
      "INSERT INTO combo_items_local (combo_product_id, product_id, quantity, unit_id, updated_at) VALUES "
      "({0}, {1}, 2, NULL, 'x'), ({0}, {2}, 250, {3}, 'x')",
      kCombo, kSoda, kCheese, kGramUnit));
  for (const std::int64_t w : kWarehouses) {
    for (const auto& [p, q] : kOpeningGoods) {
      statements.push_back(fmt::format("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, "
                                       "qte, updated_at) VALUES ({}, {}, 1, {}, 'x')",
                                       p, w, q));
    }
  }
  // The workshop, for its orders.
  statements.push_back("UPDATE auth_session SET type_company_json = '[\"general\",\"TALLERES\"]' WHERE id = 1");
  statements.push_back(
      "INSERT INTO vehicles_local (local_id, empresa_id, plate, created_at, updated_at) VALUES ('veh-1', 1, 'ABC123', "
      "'t', 't')");
  for (const auto& name : kRights) {
    statements.push_back(fmt::format("INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('{}', 1)", name));
  }
  for (const auto& sql : statements) {
    const auto done = c.exec(sql);
    if (!done.ok()) return sql + ": " + done.error().message;
  }
  return "";
}

}  // namespace mq::testing::books
