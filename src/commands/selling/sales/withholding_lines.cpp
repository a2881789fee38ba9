// The withholding tax codes known here and the line objects of a withholding
// voucher sent to the cloud, their amounts as the cents they were read as.
#include "commands/selling/sales/operations.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "db/queries/row_record.hpp"

namespace mq::sales {

// Reads the stored tax codes ordered by type and then code, and turns withholding lines into JSON
// arrays, one object per line in input order. The two builders take the same input type but use
// different keys for the base, so one cannot stand in for the other. They touch no database, and
// empty input gives an empty array rather than null.
Result<std::vector<TaxCode>> read_tax_codes(db::Conn& c) {
  return db::read_fitting_records<TaxCode>(
      c,
      "SELECT remote_id AS id, code, percentage, COALESCE(type, '') AS type, COALESCE(name, '') AS name "
      "FROM tax_codes_local ORDER BY tax_codes_local.type, tax_codes_local.code",
      {});
}

// The guard has to outlive the read that uses its connection.
Result<std::vector<TaxCode>> get_tax_codes(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  auto codes = read_tax_codes(guard.conn());
  if (!codes.ok()) return db::db_error("Error consultando códigos", codes.error());
  return codes;
}

json::Json build_income_withholding_lines(const std::vector<RetentionLineInput>& lines) {
  json::Json out = json::Json::array();
  for (const auto& line : lines) {
    // The base goes under subTotalDif0, while subTotalBase0 is 0 on every line.
    out.push_back({{"subTotalDif0", line.base.amount()},
                   {"subTotalBase0", 0},
                   {"codigo", line.tax_code_id},
                   {"retentionPor", line.percentage},
                   {"valueIncome", line.value.amount()}});
  }
  return out;
}

json::Json build_iva_withholding_lines(const std::vector<RetentionLineInput>& lines) {
  json::Json out = json::Json::array();
  for (const auto& line : lines) {
    out.push_back({{"retentionIva15", line.base.amount()},
                   {"codigo", line.tax_code_id},
                   {"retentionPor", line.percentage},
                   {"valueIncome", line.value.amount()}});
  }
  return out;
}

}  // namespace mq::sales
