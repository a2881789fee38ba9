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
  using json::field;
  using R = PayphoneArtifactsResult;
  return json::record_fields<R>("PayphoneArtifactsResult", field("is_active", &R::is_active),
                                field("method_synced", &R::method_synced), field("success", &R::success));
}

}  // namespace mq::payphone
