// The answer of the local Payphone artefacts' synchronisation. The cloud
// commands answer the cloud's JSON value as it came.
#pragma once

#include "core/json/record.hpp"

namespace mq::payphone {

struct PayphoneArtifactsResult {
  bool is_active = false;
  bool method_synced = true;
  bool success = true;
};
constexpr auto json_record(const PayphoneArtifactsResult*) {
  return json::record_of<PayphoneArtifactsResult>("PayphoneArtifactsResult");
}

}  // namespace mq::payphone
