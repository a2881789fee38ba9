// The rows the commands on a sale's documents read (its WhatsApp send,
// authorised XML and RIDE downloads, annulment and its rules), each by the
// sale's local id and only while it is not deleted. The caller holds the
// lock; a read failure is the engine's error, no row is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sales {

struct SaleWhatsappRow {
  std::optional<std::int64_t> remote_id;
  std::optional<std::string> ride_pdf;  // from the stored documents, after the row
  std::optional<std::string> doc_name;
  std::optional<std::string> numero_autorizacion;
  double grand_total = 0;
  std::string date;
};
constexpr auto json_record(const SaleWhatsappRow*) {
  using R = SaleWhatsappRow;
  return json::record_of<R>("SaleWhatsappRow", json::leaving_out<&R::ride_pdf>());
}
Result<std::optional<SaleWhatsappRow>> read_sale_whatsapp(db::Conn& c, std::string_view sale_local_id);

struct SaleXmlSriRow {
  std::optional<std::string> doc_name;
  std::optional<std::string> xml_autorizado;  // from the stored documents, after the row
  std::optional<std::int64_t> remote_id;
  std::optional<std::string> clave_acceso;
};
constexpr auto json_record(const SaleXmlSriRow*) {
  using R = SaleXmlSriRow;
  return json::record_of<R>("SaleXmlSriRow", json::leaving_out<&R::xml_autorizado>());
}
Result<std::optional<SaleXmlSriRow>> read_sale_xml_sri(db::Conn& c, std::string_view sale_local_id);

struct SaleRemoteDocRow {
  std::optional<std::int64_t> remote_id;
  std::optional<std::string> doc_name;
};
constexpr auto json_record(const SaleRemoteDocRow*) { return json::record_of<SaleRemoteDocRow>("SaleRemoteDocRow"); }
Result<std::optional<SaleRemoteDocRow>> read_sale_remote_doc(db::Conn& c, std::string_view sale_local_id);

struct SaleRemoteAccessKeyRow {
  std::optional<std::int64_t> remote_id;
  std::optional<std::string> clave_acceso;
};
constexpr auto json_record(const SaleRemoteAccessKeyRow*) {
  return json::record_of<SaleRemoteAccessKeyRow>("SaleRemoteAccessKeyRow");
}
Result<std::optional<SaleRemoteAccessKeyRow>> read_sale_remote_access_key(db::Conn& c,
                                                                          std::string_view sale_local_id);

struct SaleAnnulmentRow {
  std::optional<std::string> clave_acceso;
  std::optional<std::string> numero_autorizacion;
  std::optional<std::string> fecha_autorizacion;
  std::string date;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::optional<std::int64_t> rucadicional_id;
};
constexpr auto json_record(const SaleAnnulmentRow*) { return json::record_of<SaleAnnulmentRow>("SaleAnnulmentRow"); }
Result<std::optional<SaleAnnulmentRow>> read_sale_annulment(db::Conn& c, std::string_view sale_local_id,
                                                            std::int64_t empresa_id);

struct SaleAnnulmentRulesRow {
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::optional<std::string> fecha_autorizacion;
  std::optional<std::string> date;
};
constexpr auto json_record(const SaleAnnulmentRulesRow*) {
  return json::record_of<SaleAnnulmentRulesRow>("SaleAnnulmentRulesRow");
}
Result<std::optional<SaleAnnulmentRulesRow>> read_sale_annulment_rules(db::Conn& c, std::string_view sale_local_id,
                                                                       std::int64_t empresa_id);

}  // namespace mq::sales
