// The money rule as an SQL function, so that sums the database makes are sums
// of cents: money_cents(x) is the whole number of cents of x (core/money),
// NULL for NULL. An INTEGER counts as units; TEXT and BLOB are read as a
// number the way SUM reads them. NaN, an infinity or cents beyond 64 bits
// fail the statement ("Importe no finito o fuera de rango").
#pragma once

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

// Deterministic and innocuous, so it may serve in indexes, views and triggers.
Result<void> register_money_functions(Conn& c);

}  // namespace mq::db
