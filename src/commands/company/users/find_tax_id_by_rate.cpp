// Finding a tax of the local catalogue by its rate, for the product and combo
// imports, which receive rates and not tax ids.
#include "commands/company/users/users.hpp"

#include "core/db/conn.hpp"
#include "core/json/number.hpp"
#include "db/queries/row_read.hpp"

namespace mq {
namespace {

// Shortest form without a trailing ".0": 15 gives "15", 12.5 gives "12.5".
std::string rate_text(double rate) {
  std::string text = json::write_number(rate);
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace

Result<std::int64_t> find_tax_id_by_rate(db::Conn& c, double rate) {
  auto row = db::query_row(
      c, "SELECT remote_id FROM taxes_local WHERE ABS(rate - ?1) < 0.01 ORDER BY remote_id LIMIT 1", rate);
  if (row.ok()) {
    if (auto id = db::read_int(*row, 0); id.ok()) return *id;
  }
  return Error{"No existe una tarifa de IVA del " + rate_text(rate) +
                   "% en el catalogo local (tarifas disponibles: 0/5/8/15).",
               ErrorKind::NotFound};
}

}  // namespace mq
