// The sequence settings as the page reads and writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::fe_sequences {

// The default issuer's invoice series.
struct FeSequenceSettings {
  bool fe_enabled = false;
  std::int64_t secuencial_factura = 1;
  std::string estab = "001";
  std::string pto = "001";
};
constexpr auto json_record(const FeSequenceSettings*) {
  return json::record_of<FeSequenceSettings>("FeSequenceSettings");
}

// One series of an active issuer, or of a warehouse route.
struct IssuerSequenceRow {
  std::string issuer_type;
  std::int64_t issuer_id = 0;
  std::string ruc;
  std::string legal_name;
  bool is_default = false;
  std::int64_t env = 1;
  std::string estab;
  std::string pto;
  std::int64_t secuencial_factura = 1;           // the stored invoice counter, at least 1
  std::int64_t secuencial_nc = 1;                // the stored credit-note counter, as stored
  std::int64_t secuencial_factura_efectivo = 1;  // what the next invoice would really get
  bool from_warehouse = false;
};
constexpr auto json_record(const IssuerSequenceRow*) { return json::record_of<IssuerSequenceRow>("IssuerSequenceRow"); }

// One element of save_fe_sequences_bulk: the next numbers of an issuer's
// series, its default one or the one named by estab and pto. Keys are
// snake_case; in the array form estab and pto may be left off the end.
struct IssuerSeqUpdate {
  std::string issuer_type;
  std::int64_t issuer_id = 0;
  std::int64_t secuencial_factura = 0;
  std::int64_t secuencial_nc = 0;
  std::optional<std::string> estab;
  std::optional<std::string> pto;
};
constexpr auto json_record(const IssuerSeqUpdate*) {
  using R = IssuerSeqUpdate;
  return json::record_of<R>("IssuerSeqUpdate", json::member<&R::estab>(json::Presence::OptionalDefaulted),
                            json::member<&R::pto>(json::Presence::OptionalDefaulted));
}

}  // namespace mq::fe_sequences
