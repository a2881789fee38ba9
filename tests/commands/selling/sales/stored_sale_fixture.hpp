// Sales already stored, as creation, the pull and the fiscal answers leave
// them, written straight into the tables for the commands that list, show
// and cancel them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/selling/sales/sale_fixture.hpp"

namespace mq::testing {

class StoredSaleFixture : public SaleFixture {
 protected:
  // Every column the list, the detail and the cancellation read; NULL where
  // an optional is empty.
  struct StoredSale {
    std::string local_id;
    std::string date = "2025-03-01T14:00:00+00:00";
    std::string created_at = "2025-03-01T14:00:00+00:00";
    double grand_total = 10;
    double paid_amount = 10;
    std::optional<double> retention_amount = 0.0;
    std::string payment_statut = "paid";
    std::string sri_state = "PENDIENTE";
    std::string sync_status = "local";
    std::string receipt_type = "00";
    std::int64_t user_id = kUser;
    std::int64_t empresa_id = kCompany;
    std::int64_t client_id = 0;
    std::optional<std::string> client_local_id = std::nullopt;
    std::optional<std::int64_t> remote_id = std::nullopt;
    std::optional<std::string> remote_ref = std::nullopt;
    std::optional<std::string> doc_name = std::nullopt;
    std::optional<std::string> clave_acceso = std::nullopt;
    std::optional<std::int64_t> sri_secuencial = std::nullopt;
    std::optional<std::int64_t> sri_secuencial_reserved = std::nullopt;
    std::optional<std::int64_t> sri_transmit_uncertain = std::nullopt;
    std::optional<std::int64_t> rucadicional_id = std::nullopt;
    std::optional<std::string> ride_pdf = std::nullopt;        // stored documents
    std::optional<std::string> xml_autorizado = std::nullopt;  // of the sale
    std::optional<std::string> origin = std::nullopt;
    std::optional<std::string> work_order_local_id = std::nullopt;
    std::optional<std::string> quotation_local_id = std::nullopt;
    std::optional<std::string> deleted_at = std::nullopt;
  };
  void store_sale(const StoredSale& sale);

  // A line of the sale in the product's unit unless one is given.
  void store_line(const std::string& sale_local_id, const std::string& line_local_id, std::int64_t product_id,
                  double quantity, std::optional<std::int64_t> sale_unit_id = std::nullopt,
                  const std::string& created_at = "2025-03-01T14:00:00+00:00");

  static std::string sql_value(const std::optional<std::string>& text);
  static std::string sql_value(const std::optional<std::int64_t>& number);
  static std::string sql_value(const std::optional<double>& number);
};

}  // namespace mq::testing
