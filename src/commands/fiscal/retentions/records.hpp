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
  using json::field;
  using R = SaleRetentionLineInput;
  return json::record_fields<R>("SaleRetentionLineInput", field("kind", &R::kind), field("tax_code", &R::tax_code),
                                field("base", &R::base), field("percentage", &R::percentage),
                                field("value", &R::value));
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
  using json::field;
  using R = SaleRetentionLineRecord;
  return json::record_fields<R>("SaleRetentionLineRecord", field("local_id", &R::local_id), field("kind", &R::kind),
                                field("tax_code", &R::tax_code), field("base", &R::base),
                                field("percentage", &R::percentage), field("value", &R::value));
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
  using json::field;
  using R = SaleRetentionRecord;
  return json::record_fields<R>(
      "SaleRetentionRecord", field("local_id", &R::local_id), field("sale_local_id", &R::sale_local_id),
      field("document_number", &R::document_number), field("access_key", &R::access_key),
      field("date_retention", &R::date_retention), field("total", &R::total),
      field("total_retention", &R::total_retention), field("neto_payment", &R::neto_payment),
      field("created_at", &R::created_at), field("lines", &R::lines));
}

struct SaleRetentionResult {
  std::string retention_local_id;
  std::string sale_local_id;
  double retention_amount = 0;
  double balance = 0;
  std::string payment_statut;  // "unpaid", "partial" or "paid"
};
constexpr auto json_record(const SaleRetentionResult*) {
  using json::field;
  using R = SaleRetentionResult;
  return json::record_fields<R>("SaleRetentionResult", field("retention_local_id", &R::retention_local_id),
                                field("sale_local_id", &R::sale_local_id),
                                field("retention_amount", &R::retention_amount), field("balance", &R::balance),
                                field("payment_statut", &R::payment_statut));
}

}  // namespace mq::retentions
