// Sales, clients and issuers stored the way the program stores them, for the
// RIDE tests.
#pragma once

#include <string>

#include <fmt/format.h>

#include "core/db/conn.hpp"
#include "support/sale_ticket_rows.hpp"

namespace mq::testing {

// A sale with a subtotal of 1 and 0.15 of tax; `set` ("col = value, ...")
// changes its columns afterwards.
inline void insert_ride_sale(db::Conn& c, const std::string& id, const std::string& set = "") {
  // The extra columns join the base row, which keeps its grand_total and paid_amount of 20, so the
  // amounts do not add up to 1.15 unless `set` changes them.
  insert_ticket_sale(c, id, ", sub_total, tax_net", ", 1.0, 0.15");
  // `set` goes in as raw SQL, so text values bring their own quotes; an empty one would leave an
  // UPDATE with nothing to set.
  if (!set.empty()) exec_or_fail(c, fmt::format("UPDATE sales SET {} WHERE local_id = '{}'", set, id));
}

// `n` tells the lines of a sale apart: sale s1 with n 2 gives local_id s1-r2, code P2 and a
// created_at ending in :02Z. Keep it between 0 and 59 for a valid second.
inline void insert_ride_line(db::Conn& c, const std::string& sale, int n, const std::string& name, double qty,
                             double unit_price, double discount, double total, const std::string& base = "NULL") {
  // `total` fills both total and total_price. `base` is pasted unquoted, so it can be NULL or a
  // number.
  exec_or_fail(c, fmt::format("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, "
                              "unit_price, discount_net, total, total_price, tax_percent, product_name, product_code, "
                              "snapshot_base_original, created_at, updated_at) VALUES ('{0}-r{1}', '{0}', 7, 0, {2}, "
                              "{3}, {4}, {5}, {5}, 15, '{6}', 'P{1}', {7}, '2026-03-05T15:30:{1:02}Z', "
                              "'2026-03-05T15:30:00Z')",
                              sale, n, qty, unit_price, discount, total, name, base));
}

// `tipo_sri` and `accounting` are SQL expressions, so a text needs its own quotes, while `type`
// and `legal_name` are quoted here.
inline void insert_ride_issuer(db::Conn& c, int remote_id, const std::string& type, const std::string& legal_name,
                               int active, const std::string& tipo_sri = "NULL",
                               const std::string& accounting = "NULL") {
  exec_or_fail(c, fmt::format("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, comercial_name, "
                              "tipo_sri, dir_matriz, is_default, is_active, mandatory_accounting, updated_at) VALUES "
                              "({0}, '{1}', '17900{0}001', '{2}', NULL, {3}, 'Matriz {0}', 0, {4}, {5}, "
                              "'2026-03-05T15:30:00Z')",
                              remote_id, type, legal_name, tipo_sri, active, accounting));
}

}  // namespace mq::testing
