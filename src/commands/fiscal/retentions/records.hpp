// The withholding voucher a buyer hands over for a sale: the lines the page
// sends, the stored voucher read back, and the outcome of a save or delete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::retentions {

struct SaleRetentionLineInput {
  std::string kind;  // "renta" or "iva", any case, spaces around allowed
  std::string tax_code;
  money::Money base;
  double percentage = 0;
  money::Money value;
};
constexpr auto json_record(const SaleRetentionLineInput*) {
  return json::record_of<SaleRetentionLineInput>("SaleRetentionLineInput");
}

struct SaleRetentionLineRecord {
  std::string local_id;
  std::string kind;
  std::string tax_code;
  double base = 0;
  double percentage = 0;
  double value = 0;
};
constexpr auto json_record(const SaleRetentionLineRecord*) {
  return json::record_of<SaleRetentionLineRecord>("SaleRetentionLineRecord");
}

struct SaleRetentionRecord {
  std::string local_id;
  std::string sale_local_id;
  std::string document_number;
  std::optional<std::string> access_key;
  std::string date_retention;
  double total = 0;
  double total_retention = 0;
  double neto_payment = 0;
  std::string created_at;
  std::vector<SaleRetentionLineRecord> lines;
};
constexpr auto json_record(const SaleRetentionRecord*) {
  return json::record_of<SaleRetentionRecord>("SaleRetentionRecord");
}

struct SaleRetentionResult {
  std::string retention_local_id;
  std::string sale_local_id;
  double retention_amount = 0;
  double balance = 0;
  std::string payment_statut;  // "unpaid", "partial" or "paid"
};
constexpr auto json_record(const SaleRetentionResult*) {
  return json::record_of<SaleRetentionResult>("SaleRetentionResult");
}

}  // namespace mq::retentions
