// A sale stored the way sale creation stores it, for the ticket tests and
// the ticket benchmark.
#pragma once

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "core/db/conn.hpp"

namespace mq::testing {

// Throws with the statement and the database's message, so a row that cannot be stored stops the
// setup there. It needs no test framework.
inline void exec_or_fail(db::Conn& c, const std::string& sql) {
  auto done = c.exec(sql);
  if (!done.ok()) throw std::runtime_error(sql + ": " + done.error().message);
}

// The signed-in shop the ticket sales belong to: user 3 of company 7,
// "Tienda Norte".
inline void insert_ticket_shop(db::Conn& c) {
  // Both tables are emptied first, so a second call does not collide with the fixed ids and one
  // session and one company remain.
  exec_or_fail(c,
               "DELETE FROM auth_session; DELETE FROM companies;"
               "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
               "VALUES (1, 3, 7, 't', 't', 'Ana', 'a@x');"
               "INSERT INTO companies (remote_id, commercial_name, updated_at) VALUES (7, 'Tienda Norte', 't');");
}

// extra_cols and extra_vals start with ", " when given.
inline void insert_ticket_sale(db::Conn& c, const std::string& id, const std::string& extra_cols = "",
                               const std::string& extra_vals = "") {
  // The two extras must name and fill the same number of columns: ", sub_total" goes with ", 1.0".
  exec_or_fail(c, fmt::format("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, "
                              "grand_total, paid_amount, date, created_at, updated_at{}) VALUES ('{}', 7, "
                              "3, 1, 0, 20, 20, '2026-03-05T15:30:00Z', '2026-03-05T15:30:00Z', "
                              "'2026-03-05T15:30:00Z'{})",
                              extra_cols, id, extra_vals));
}

// `links` fills two columns with one argument, remote_id and then parent_remote_id: "11, 10"
// stores 11 and 10.
inline void insert_ticket_line(db::Conn& c, const std::string& sale, int n, const std::string& name, double qty,
                               double total, double tax_percent, const std::string& links = "NULL, NULL") {
  // The placeholders go by position, so `sale` is passed twice and `total` three times. unit_price
  // therefore gets the line's total, not a share of it: qty 2 with total 10 stores a unit price of
  // 10. `n` comes last, as the second of created_at.
  exec_or_fail(c, fmt::format("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, "
                              "unit_price, total, total_price, tax_percent, product_name, remote_id, parent_remote_id, "
                              "created_at, updated_at) VALUES ('{}-l{}', '{}', 7, 0, {}, {}, {}, {}, {}, '{}', {}, "
                              "'2026-03-05T15:30:{:02}Z', '2026-03-05T15:30:00Z')",
                              sale, n, sale, qty, total, total, total, tax_percent, name, links, n));
}

}  // namespace mq::testing
