// The SRI as the cloud's e-invoicing service shows it to the desktop, on a
// FakeCloud: every document sent to "/invoice/sign" or
// "/invoice/sign-credit-note" is kept (also when its answer never reaches
// the desktop), and "/invoice/key-status" and "/invoice/status" answer from
// what is kept. Scripts of the FakeCloud still come first, so a test can
// hold, refuse or replace any answer.
//
//   FakeSri sri(cloud);
//   sri.hold(payload);                     // another desktop sent it
//   sri.override_key_status(45, 1, {{"status", "IN_PROCESS"}});
//   sri.mutate_xml([](std::string xml) { ...; return xml; });
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::testing {

class FakeSri {
 public:
  struct Document {
    std::string comprobante_type;  // "01" invoice, "04" credit note
    std::string establecimiento;
    std::string pto_emision;
    std::int64_t secuencial = 0;
    std::int64_t ambiente = 0;
    json::Json content;  // the payload as sent
    std::string access_key;
    bool assigned = false;  // numbered here: the request left it to the cloud
  };

  explicit FakeSri(FakeCloud& cloud, std::string ruc = "0990000000001");
  FakeSri(const FakeSri&) = delete;
  FakeSri& operator=(const FakeSri&) = delete;

  // Keeps a document as if it had been sent; its access key.
  std::string hold(const json::Json& payload, std::string comprobante_type = "01");
  std::vector<Document> documents() const;

  // Runs on the server's thread once a signing is kept, before its answer.
  void on_sign(std::function<void()> hook);
  // The key-status data for one number and environment, whatever is kept.
  void override_key_status(std::int64_t secuencial, std::int64_t ambiente, json::Json data);
  // Applied to every authorised XML before it is answered.
  void mutate_xml(std::function<std::string(std::string)> mutation);

  // 48 digits of date, type, RUC, environment, series, number, code and
  // emission type, and the modulo-11 check digit.
  static std::string access_key(std::string_view fecha_emision, std::string_view comprobante_type,
                                std::string_view ruc, std::int64_t ambiente, std::string_view establecimiento,
                                std::string_view pto_emision, std::int64_t secuencial);

 private:
  FakeReply sign(const RecordedRequest& request, const std::string& comprobante_type);
  FakeReply key_status(const RecordedRequest& request);
  FakeReply status(const RecordedRequest& request);
  Document keep(const json::Json& payload, const std::string& comprobante_type);
  std::string authorised_xml(const Document& doc) const;

  std::string m_ruc;
  mutable std::mutex m_mutex;
  std::vector<Document> m_documents;
  std::function<void()> m_on_sign;
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, json::Json>> m_key_status;
  std::function<std::string(std::string)> m_mutation;
};

}  // namespace mq::testing
