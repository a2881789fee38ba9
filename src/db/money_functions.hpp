// The money rule as an SQL function, so that sums the database makes are sums
// of cents: money_cents(x) is the whole number of cents of x (core/money),
// NULL for NULL. An INTEGER counts as units, a TEXT that reads whole as a
// number as that number. NaN, an infinity or cents beyond 64 bits fail the
// statement ("Importe no finito o fuera de rango"); any other TEXT and a BLOB
// fail it too ("Importe guardado que no es un número"), so a damaged cell
// never moves a figure silently. money_cents(x, 'table') names the table in
// that refusal.
#pragma once

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

// Deterministic and innocuous, so it may serve in indexes, views and triggers.
Result<void> register_money_functions(Conn& c);

}  // namespace mq::db
