// The fault sweep's set-ups of the auth rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "core/json/json.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct AuthUnit;
template <>
struct SweepSetups<AuthUnit> {
  // The reply of the cloud's sign-in for user 41 of company 1.
  static Json cloud_sign_in() {
    return Json::parse(R"({
      "access_token": "eyJhbGciOi.cGF5bG9hZA.c2lnLTQy",
      "user": {"id": 41, "name": "Ana Pérez", "email": "ana@example.com", "user_type": "owner",
               "timezone": "America/Guayaquil"},
      "company": {"id": 1, "ruc": "0991234567001", "legal_name": "Comercial Ana S.A.", "comercial_name": "Tienda Ana",
                  "type_company": ["general"], "global_permissions": {}},
      "permissions": ["Pos_view", "Sales_add"]
    })");
  }
};
using AuthSweep = SweepSetups<AuthUnit>;

}  // namespace mq::testing
