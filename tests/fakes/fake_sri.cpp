/*
 * Answers four invoice routes of a FakeCloud from one shared list of documents. A signing goes
 * through keep(), which fills in what the payload left out, computes the access key and appends
 * the document; the two status routes later search that list by number or by key. The XML is not
 * stored but rebuilt from the kept payload for each answer. Requests run on the server's side
 * while the test calls the public methods, so m_mutex guards the list, the hook, the overrides and
 * the mutation, and the test's callbacks are called outside it.
 */
#include "fakes/fake_sri.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace mq::testing {
namespace {

// Gives null both for an absent member and for a parent that is not an object, so lookups can be
// chained: without "comprador", its "identificacion" ends up as empty text instead of an
// exception.
json::Json sri_member(const json::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? json::Json(nullptr) : *found;
}

// Strings come back without quotes and other values as their JSON text, so 5 and "5" read the
// same.
std::string sri_text(const json::Json& object, const char* key) {
  const json::Json v = sri_member(object, key);
  if (v.is_string()) return v.get<std::string>();
  return v.is_null() ? std::string() : v.dump();
}

// Returns -1 for anything absent, fractional or unreadable, which keep() takes as "not given".
// Text is read as decimal, so "000000045" gives 45.
std::int64_t sri_number(const json::Json& object, const char* key) {
  const json::Json v = sri_member(object, key);
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_string()) {
    try {
      return std::stoll(v.get<std::string>());
    } catch (...) {
      return -1;
    }
  }
  return -1;
}

// Enough for text between tags; quotes pass unchanged, so the result is not fit for an attribute
// value.
std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '&') out += "&amp;";
    else if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else out += ch;
  }
  return out;
}

FakeReply sri_success(json::Json data) { return FakeReply::json(200, {{"success", true}, {"data", std::move(data)}}); }

}  // namespace

// The routes capture this, so the object must outlive any request the cloud may still pass to
// them.
FakeSri::FakeSri(FakeCloud& cloud, std::string ruc) : m_ruc(std::move(ruc)) {
  cloud.route("POST", "/invoice/sign", [this](const RecordedRequest& r) { return sign(r, "01"); });
  cloud.route("POST", "/invoice/sign-credit-note", [this](const RecordedRequest& r) { return sign(r, "04"); });
  cloud.route("POST", "/invoice/key-status", [this](const RecordedRequest& r) { return key_status(r); });
  cloud.route("POST", "/invoice/status", [this](const RecordedRequest& r) { return status(r); });
}

std::string FakeSri::access_key(std::string_view fecha_emision, std::string_view comprobante_type,
                                std::string_view ruc, std::int64_t ambiente, std::string_view establecimiento,
                                std::string_view pto_emision, std::int64_t secuencial) {
  std::string date;
  for (char ch : fecha_emision) {
    if (ch != '/') date += ch;
  }
  // The digits add up as 8 + 2 + 13 + 1 + 3 + 3 + 9 + 9 = 48. Only the number is padded here (45
  // becomes 000000045); the other fields must arrive at full width, or the key comes out shorter.
  const std::string body = fmt::format("{}{}{}{}{}{}{:09}123456781", date, comprobante_type, ruc, ambiente,
                                       establecimiento, pto_emision, secuencial);
  int total = 0;
  int weight = 2;
  // Weights run 2 to 7 from the rightmost digit and then start again at 2.
  for (auto it = body.rbegin(); it != body.rend(); ++it) {
    total += (*it - '0') * weight;
    weight = weight == 7 ? 2 : weight + 1;
  }
  // A total of 48 leaves 4, so the digit is 7. Remainders 0 and 1 give 11 and 10, which do not fit
  // in one digit and are written as 0 and 1.
  const int rest = 11 - total % 11;
  return body + (rest == 11 ? "0" : rest == 10 ? "1" : std::to_string(rest));
}

FakeSri::Document FakeSri::keep(const json::Json& payload, const std::string& comprobante_type) {
  Document doc;
  doc.comprobante_type = comprobante_type;
  doc.establecimiento = sri_text(payload, "establecimiento");
  doc.pto_emision = sri_text(payload, "pto_emision");
  doc.secuencial = sri_number(payload, "secuencial");
  doc.ambiente = sri_number(payload, "ambiente");
  doc.content = payload;
  // Held until the document is appended: choosing a number and storing it must be one step, or two
  // unnumbered signings at once could get the same one.
  std::lock_guard lock(m_mutex);
  // A cloud that numbers the documents gives the series' next number in
  // its own (production) environment and default series.
  if (doc.ambiente < 0) doc.ambiente = 2;
  if (doc.establecimiento.empty()) doc.establecimiento = "001";
  if (doc.pto_emision.empty()) doc.pto_emision = "001";
  // The next number is one above the highest kept for the same type, series and environment,
  // whatever the order of arrival: with 7 and then 3 kept, it is 8. An empty series starts at 1.
  if (doc.secuencial < 0) {
    doc.assigned = true;
    doc.secuencial = 1;
    for (const Document& kept : m_documents) {
      if (kept.comprobante_type == comprobante_type && kept.establecimiento == doc.establecimiento &&
          kept.pto_emision == doc.pto_emision && kept.ambiente == doc.ambiente) {
        doc.secuencial = std::max(doc.secuencial, kept.secuencial + 1);
      }
    }
  }
  // Computed last, because the key contains the defaults and the number settled above.
  doc.access_key = access_key(sri_text(payload, "fecha_emision"), comprobante_type, m_ruc, doc.ambiente,
                              doc.establecimiento, doc.pto_emision, doc.secuencial);
  // A number given by the payload is not checked against the list, so sending it twice keeps two
  // documents.
  m_documents.push_back(doc);
  return doc;
}

std::string FakeSri::hold(const json::Json& payload, std::string comprobante_type) {
  return keep(payload, comprobante_type).access_key;
}

std::vector<FakeSri::Document> FakeSri::documents() const {
  std::lock_guard lock(m_mutex);
  return m_documents;
}

void FakeSri::on_sign(std::function<void()> hook) {
  std::lock_guard lock(m_mutex);
  m_on_sign = std::move(hook);
}

void FakeSri::override_key_status(std::int64_t secuencial, std::int64_t ambiente, json::Json data) {
  std::lock_guard lock(m_mutex);
  // Appended rather than replaced; key_status() searches from the end, so the latest override for
  // a pair wins.
  m_key_status.emplace_back(std::make_pair(secuencial, ambiente), std::move(data));
}

void FakeSri::mutate_xml(std::function<std::string(std::string)> mutation) {
  std::lock_guard lock(m_mutex);
  m_mutation = std::move(mutation);
}

// Takes no lock, as it reads only the caller's document and m_ruc, which is set once in the
// constructor. Members missing from the payload become empty elements.
std::string FakeSri::authorised_xml(const Document& doc) const {
  const bool invoice = doc.comprobante_type == "01";
  const json::Json totals = sri_member(doc.content, "totales");
  std::string xml = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<{0} id=\"comprobante\" version=\"1.1.0\"><infoTributaria>"
      "<ambiente>{1}</ambiente><ruc>{2}</ruc><claveAcceso>{3}</claveAcceso><codDoc>{4}</codDoc><estab>{5}</estab>"
      "<ptoEmi>{6}</ptoEmi><secuencial>{7:09}</secuencial></infoTributaria><{8}>",
      invoice ? "factura" : "notaCredito", doc.ambiente, m_ruc, doc.access_key, doc.comprobante_type,
      xml_escaped(doc.establecimiento), xml_escaped(doc.pto_emision), doc.secuencial,
      invoice ? "infoFactura" : "infoNotaCredito");
  xml += "<totalSinImpuestos>" + xml_escaped(sri_text(totals, "total_sin_impuestos")) + "</totalSinImpuestos>";
  if (invoice) xml += "<totalDescuento>" + xml_escaped(sri_text(totals, "total_descuento")) + "</totalDescuento>";
  xml += "<identificacionComprador>" +
         xml_escaped(sri_text(sri_member(doc.content, "comprador"), "identificacion")) + "</identificacionComprador>";
  const char* total = invoice ? "importeTotal" : "valorModificacion";
  xml += fmt::format("<{0}>{1}</{0}>", total,
                     xml_escaped(sri_text(totals, invoice ? "importe_total" : "valor_modificacion")));
  xml += fmt::format("</{}><detalles>", invoice ? "infoFactura" : "infoNotaCredito");
  const json::Json lines = sri_member(doc.content, "detalles");
  // Only the number of lines is carried over; each one gets the same fixed description. If
  // "detalles" is not an array, none are written.
  for (std::size_t i = 0; lines.is_array() && i < lines.size(); ++i) {
    xml += "<detalle><descripcion>linea</descripcion></detalle>";
  }
  xml += fmt::format("</detalles></{}>\n", invoice ? "factura" : "notaCredito");
  return xml;
}

FakeReply FakeSri::sign(const RecordedRequest& request, const std::string& comprobante_type) {
  const Document doc = keep(request.json(), comprobante_type);
  std::function<void()> hook;
  {
    std::lock_guard lock(m_mutex);
    // Copied so that it runs without the lock: a hook that calls documents() or hold() would
    // otherwise deadlock on m_mutex.
    hook = m_on_sign;
  }
  if (hook) hook();
  json::Json data{{"clave_acceso", doc.access_key},
                  {"estado_autorizacion", "AUTORIZADO"},
                  {"numero_autorizacion", doc.access_key},
                  {"xml_autorizado", authorised_xml(doc)}};
  // The series and number are returned only when the number was chosen here; a caller that sent
  // its own gets just the key, state and XML.
  if (doc.assigned) {
    data["establecimiento"] = doc.establecimiento;
    data["pto_emision"] = doc.pto_emision;
    data["secuencial"] = doc.secuencial;
  }
  return sri_success(std::move(data));
}

FakeReply FakeSri::key_status(const RecordedRequest& request) {
  const json::Json asked = request.json();
  const std::int64_t secuencial = sri_number(asked, "secuencial");
  const std::int64_t ambiente = sri_number(asked, "ambiente");
  std::lock_guard lock(m_mutex);
  // Overrides match on number and environment alone, and come before the kept documents.
  for (auto it = m_key_status.rbegin(); it != m_key_status.rend(); ++it) {
    if (it->first == std::make_pair(secuencial, ambiente)) return sri_success(it->second);
  }
  // The question gets none of the defaults keep() applies, so one that omits the series or
  // environment finds no document and is answered ABSENT.
  for (const Document& doc : m_documents) {
    if (doc.comprobante_type == sri_text(asked, "comprobante_type") &&
        doc.establecimiento == sri_text(asked, "establecimiento") &&
        doc.pto_emision == sri_text(asked, "pto_emision") && doc.secuencial == secuencial &&
        doc.ambiente == ambiente) {
      return sri_success({{"clave_acceso", doc.access_key}, {"status", "AUTHORIZED"}});
    }
  }
  return sri_success({{"status", "ABSENT"}});
}

FakeReply FakeSri::status(const RecordedRequest& request) {
  const std::string key = sri_text(request.json(), "clave_acceso");
  std::optional<Document> found;
  std::function<std::string(std::string)> mutation;
  {
    std::lock_guard lock(m_mutex);
    for (const Document& doc : m_documents) {
      // The search does not stop at the first match, so among documents sharing a key the last one
      // kept supplies the XML.
      if (doc.access_key == key) found = doc;
    }
    mutation = m_mutation;
  }
  // An unknown key is still a successful answer with status 200; only estado_autorizacion tells
  // the caller that nothing was found.
  if (!found) return sri_success({{"clave_acceso", key}, {"estado_autorizacion", "NO ENCONTRADO"}});
  std::string xml = authorised_xml(*found);
  if (mutation) xml = mutation(std::move(xml));
  return sri_success({{"clave_acceso", key},
                      {"estado_autorizacion", "AUTORIZADO"},
                      {"fecha_autorizacion", "2025-03-01T10:00:00-05:00"},
                      {"numero_autorizacion", key},
                      {"xml_autorizado", xml}});
}

}  // namespace mq::testing
