// A signed-in company with issuers, series settings, sales and returns, for
// the tests of fiscal routing, numbering, sequence settings and issuers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/shop_fixture.hpp"

namespace mq::testing {

class FiscalFixture : public ShopFixture {
 protected:
  struct IssuerSeed {
    std::int64_t id = 1;
    std::string type = "sridata";
    bool active = true;
    bool is_default = false;
    std::optional<std::int64_t> environment = 2;
    std::string ruc = "0990000000001";
    std::string legal_name = "Comercial Uno";
  };
  struct SaleSeed {
    std::optional<std::int64_t> number = std::nullopt;  // sri_secuencial
    std::optional<std::int64_t> ruc = std::nullopt;     // rucadicional_id
    std::optional<std::string> estab = "001";
    std::optional<std::string> pto = "001";
    std::optional<std::string> clave = std::nullopt;  // clave_acceso
    std::optional<std::string> doc_name = std::nullopt;
    std::int64_t empresa_id = kCompany;
  };
  struct ReturnSeed {
    std::string sale_local_id = {};
    std::optional<std::int64_t> number = std::nullopt;
    std::optional<std::string> doc_name = std::nullopt;
    std::optional<std::string> clave = std::nullopt;
    std::int64_t empresa_id = kCompany;
  };

  void SetUp() override;  // signed in as the company, with `setting_system`

  void add_issuer(const IssuerSeed& seed);
  // The company's own issuer 1 (default, production) and an active
  // additional RUC 7.
  void add_company_issuers();
  void set_meta(const std::string& key, const std::string& value);
  // The stored value, "NULL", or "<absent>" when the key has no row.
  std::string meta(const std::string& key);
  void add_sale(const std::string& local_id, const SaleSeed& seed);
  void add_return(const std::string& local_id, const ReturnSeed& seed);
  // Stops every write to the table matching `when` (a trigger condition on
  // NEW) with the message "x".
  void fail_inserts(const std::string& table, const std::string& when = "1");
  void fail_updates(const std::string& table, const std::string& when = "1");

  // SRI access keys made by an independent generator (Python, modulo-11
  // check digit): one per line of fields "ddmmyyyy type ruc env estab pto secuencial".
  static std::vector<std::string> sri_access_keys(const std::vector<std::string>& key_fields);
};

}  // namespace mq::testing
