// The answers one send of a fiscal document can get, and what each must
// leave: the table invoices and credit notes share.
#pragma once

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "core/result.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::testing {

enum class SendPrior { Clean, FiscalTrace, PossiblyAtSri, Uncertain };
enum class SendReply { Authorised, Refused, HangUp, CutBody, Status500, Status404, Validation422 };

inline constexpr SendPrior kSendPriors[] = {SendPrior::Clean, SendPrior::FiscalTrace, SendPrior::PossiblyAtSri,
                                            SendPrior::Uncertain};
inline constexpr SendReply kSendReplies[] = {SendReply::Authorised, SendReply::Refused,   SendReply::HangUp,
                                             SendReply::CutBody,    SendReply::Status500, SendReply::Status404,
                                             SendReply::Validation422};

// Scripts the reply on `path`; a refused connection is the caller's (it
// points the base address where nothing listens).
inline void script_send_reply(FakeCloud& cloud, const std::string& path, SendReply reply) {
  switch (reply) {
    case SendReply::Authorised:
    case SendReply::Refused: break;
    case SendReply::HangUp:
      cloud.script("POST", path, FakeReply::json(200, {{"success", true}}).hang_up().times(1));
      break;
    case SendReply::CutBody:
      cloud.script("POST", path,
                   FakeReply::json(200, {{"success", true}, {"data", {{"estado_autorizacion", "AUTORIZADO"}}}})
                       .cut_body(5)
                       .times(1));
      break;
    case SendReply::Status500:
      cloud.script("POST", path, FakeReply::json(500, {{"message", "Error interno"}}).times(1));
      break;
    case SendReply::Status404:
      cloud.script("POST", path, FakeReply::json(404, {{"message", "Empresa no encontrada en la nube."}}).times(1));
      break;
    case SendReply::Validation422:
      cloud.script("POST", path,
                   FakeReply::json(422, {{"code", "INVOICE_VALIDATION_ERROR"}, {"message", "Datos inválidos."}})
                       .times(1));
      break;
  }
}

// The number goes back to the series only when the request cannot have
// reached the SRI (no connection, or a definitive refusal) and nothing
// fiscal ever touched the document.
inline bool send_releases(SendReply reply, SendPrior prior, bool cloud_mode) {
  const bool definitive = reply == SendReply::Status404 || (reply == SendReply::Validation422 && !cloud_mode);
  return (reply == SendReply::Refused || definitive) && prior == SendPrior::Clean;
}

// The exact answer of a send that got no usable answer.
inline void expect_unsettled_send_answer(const Result<json::Json>& answer, SendReply reply, bool cloud_mode,
                                         bool release) {
  const std::string doubt =
      "No pudimos confirmar el envío. Puede que ya esté en el SRI. No la vuelvas a emitir: consulta o reenvía más "
      "tarde.";
  const bool connect_failed = reply == SendReply::Refused;
  if (connect_failed || reply == SendReply::HangUp) {
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(json::write_value(*answer),
              fmt::format(R"({{"error_code":"{}","estado_autorizacion":"PENDIENTE","message":"{}",)"
                          R"("queued":true,"sri_state":"PENDIENTE","transmit_uncertain":{}}})",
                          connect_failed ? "CONNECT_FAILED" : "INVOICE_TRANSMIT_UNCERTAIN",
                          connect_failed
                              ? "Sin conexión para facturar. Revisa tu conexión y vuelve a intentarlo más tarde."
                              : doubt,
                          release ? "false" : "true"));
    return;
  }
  ASSERT_FALSE(answer.ok());
  std::string message = doubt;
  if (reply == SendReply::Status404) message = "Empresa no encontrada en la nube.";
  // A validation refusal is definitive, and shows its own message, only
  // outside the cloud's numbering.
  if (reply == SendReply::Validation422 && !cloud_mode) message = "Datos inválidos.";
  const std::string code =
      reply == SendReply::Validation422 ? "INVOICE_VALIDATION_ERROR" : "INVOICE_TRANSMIT_UNCERTAIN";
  EXPECT_EQ(answer.error().message,
            release ? message
                    : fmt::format(R"({{"error_code":"{}","message":"{}","uncertain":true}})", code, message));
}

}  // namespace mq::testing
