// The fault sweep's set-ups of the company rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <fstream>
#include <string>

#include "commands/company/company/p12_maker.hpp"
#include "support/fault_sweep.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

struct CompanyUnit;
template <>
struct SweepSetups<CompanyUnit> {
  // The company's row, its settings mail and its own issuer; the stored
  // signature "sridata.p12" (not a readable one) with `signed`.
  static void seed(FaultSweep& s, bool with_signature = false) {
    s.exec("INSERT OR REPLACE INTO companies (remote_id, ruc, legal_name, commercial_name, email, address, "
           "updated_at) VALUES (1, '1790012345001', 'Andes S.A.', 'Andes', 'caja@andes.ec', 'Av. 1', 'x')");
    s.exec("INSERT OR REPLACE INTO issuers_local (remote_id, issuer_type, ruc, legal_name, is_active, "
           "invoice_environment, locally_edited, updated_at) VALUES (1, 'sridata', '1790012345001', 'Andes', 1, 1, 0, "
           "'x')");
    if (!with_signature) return;
    const auto file = s.home().path() / "sridata.p12";
    std::ofstream(file, std::ios::binary) << "no es un p12";
    s.exec("INSERT OR REPLACE INTO signature_files_local (issuer_type, file_name, file_path, file_size, uploaded_at) "
           "VALUES ('sridata', 'firma.p12', '" + file.string() + "', 12, '2025-02-01T10:00:00+00:00')");
  }

  // A signature of Ana María Pérez (C.I. 1712345678), pass phrase
  // "clave-firma", as a data URL; made once, it is slow to make.
  static const std::string& owner_p12() {
    static const std::string url = [] {
      testing::TempDir dir;
      return testing::p12_data_url(testing::make_p12(dir.path(), testing::P12Request{}));
    }();
    return url;
  }
};
using CompanySweep = SweepSetups<CompanyUnit>;

}  // namespace mq::testing
