// The authorised XML and the RIDE of a sale from each source in turn: the
// stored copies (as files opened by the recorder, or as answers), a RIDE
// rendered here, the fake cloud's download paths, the status check; and a
// 2xx answer that is no PDF, which is neither kept nor answered.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "commands/fiscal/sale_documents/sale_documents_fixture.hpp"
#include "core/db/database.hpp"
#include "core/db/write_faults.hpp"
#include "core/text/base64.hpp"

namespace mq {
namespace {

using json::Json;
using testing::FakeReply;

constexpr const char* kSaleDocName = "001-002-000000123";

class SriDocumentsTest : public testing::SaleDocumentsFixture {
 protected:
  std::string xml_path() const { return document_path("/Download_Invoice_XML_SRI/8801"); }
  std::string ride_path() const { return document_path("/Download_Invoice_SRI/8801"); }
  std::size_t downloads() { return cloud.requests("GET", xml_path()).size() + cloud.requests("GET", ride_path()).size(); }
  void store_documents(const std::string& id, const char* xml, const char* ride) {
    exec("INSERT OR REPLACE INTO sale_documents (local_id, xml_autorizado, ride_pdf) VALUES ('" + id + "', " +
         sql_value(xml ? std::optional<std::string>(xml) : std::nullopt) + ", " +
         sql_value(ride ? std::optional<std::string>(ride) : std::nullopt) + ")");
  }
  static std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The last file handed to the opener, which must lie in the private folder,
  // be 0600 and be named after the label.
  std::string last_opened(const std::string& label, const std::string& extension) {
    const auto paths = opened();
    if (paths.empty()) return "<nothing opened>";
    const std::filesystem::path path = paths.back();
    EXPECT_EQ(path.parent_path(), temp_folder());
    const std::string name = path.filename().string();
    EXPECT_TRUE(name.starts_with("merquelia_" + label + "_")) << name;
    EXPECT_TRUE(name.ends_with("." + extension)) << name;
    EXPECT_EQ(name.size(), std::string("merquelia_").size() + label.size() + 1 + 36 + 1 + extension.size()) << name;
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    return file_bytes(path);
  }
  const std::string m_pdf = "%PDF-1.7 RIDE de la nube";
  const std::string m_pdf_b64 = text::base64_encode(std::string_view(m_pdf));
};

TEST_F(SriDocumentsTest, StoredDocumentsAreOpenedWithoutAskingTheCloud) {
  store_invoice("inv-x");
  store_documents("inv-x", "  <factura>ñ</factura>\n", nullptr);
  EXPECT_EQ(ok("download_sale_sri", {{"saleLocalId", "inv-x"}, {"kind", "xml"}}), "XML abierto correctamente");
  EXPECT_EQ(last_opened(kSaleDocName, "xml"), "  <factura>ñ</factura>\n");

  store_invoice("inv-url", "doc_name = 'Fact 1/2 ñ'");
  store_documents("inv-url", nullptr, (" data:application/pdf;base64," + m_pdf_b64 + " ").c_str());
  EXPECT_EQ(ok("download_sale_sri", {{"saleLocalId", "inv-url"}, {"kind", "pdf"}}), "PDF abierto correctamente");
  EXPECT_EQ(last_opened("Fact_1_2___", "pdf"), m_pdf);

  store_invoice("inv-bare", "doc_name = ''");
  store_documents("inv-bare", nullptr, m_pdf_b64.c_str());
  EXPECT_EQ(ok("download_sale_sri", {{"saleLocalId", "inv-bare"}, {"kind", "pdf"}}), "PDF abierto correctamente");
  EXPECT_EQ(last_opened("inv-bare", "pdf"), m_pdf);

  // Refusals of the stored text.
  store_invoice("inv-broken");
  const std::string broken = m_pdf_b64.substr(0, 8) + "\n" + m_pdf_b64.substr(8);
  store_documents("inv-broken", nullptr, broken.c_str());
  const std::string invalid = refused("download_sale_sri", {{"saleLocalId", "inv-broken"}, {"kind", "pdf"}});
  EXPECT_TRUE(invalid.starts_with("RIDE inválido: ")) << invalid;
  EXPECT_GT(invalid.size(), std::string("RIDE inválido: ").size());
  EXPECT_EQ(ok("download_sale_pdf_sri_base64", {{"saleLocalId", "inv-broken"}}), Json({{"pdf_base64", broken}}));

  store_invoice("inv-prefix");
  store_documents("inv-prefix", nullptr, "data:application/pdf;base64,");
  EXPECT_EQ(refused("download_sale_sri", {{"saleLocalId", "inv-prefix"}, {"kind", "pdf"}}),
            "El documento local está vacío.");
  EXPECT_EQ(ok("download_sale_pdf_sri_base64", {{"saleLocalId", "inv-prefix"}}), Json({{"pdf_base64", ""}}));

  EXPECT_EQ(ok("download_sale_pdf_sri_base64", {{"saleLocalId", "inv-url"}}), Json({{"pdf_base64", m_pdf_b64}}));
  EXPECT_EQ(ok("get_sale_xml_sri", {{"saleLocalId", "inv-x"}}),
            Json({{"xml_content", "  <factura>ñ</factura>\n"}, {"filename", "001-002-000000123.xml"}}));
  EXPECT_EQ(opened().size(), 3u);
  EXPECT_EQ(downloads(), 0u);
  EXPECT_EQ(windows->opened(), 0);
}

TEST_F(SriDocumentsTest, DownloadSaleSriSourcesByKind) {
  struct Case {
    const char* label;
    std::string kind;
    std::string set;
    bool engine_works;
    std::optional<FakeReply> cloud_xml;
    std::optional<FakeReply> cloud_ride;
    std::string answer;  // or the refusal when `refusal`
    bool refusal;
    std::string opened_bytes;
    std::string label_of_file;
    bool ride_stored_after;
  };
  const Case cases[] = {
      {"pdf rendered here and kept", "pdf", "", true, std::nullopt, std::nullopt, "PDF abierto correctamente", false,
       kEnginePdf, kSaleDocName, true},
      {"PDF in capitals goes to the cloud", "PDF", "", true, std::nullopt, FakeReply::text(200, m_pdf, "application/pdf"),
       "PDF descargado y abierto correctamente", false, m_pdf, kSaleDocName, false},
      {"XML in capitals is the RIDE", "XML", "", true, std::nullopt, FakeReply::text(200, m_pdf, "application/pdf"),
       "PDF descargado y abierto correctamente", false, m_pdf, kSaleDocName, false},
      {"xml from the cloud, empty body", "xml", "doc_name = ''", true, FakeReply::text(200, ""), std::nullopt,
       "XML descargado y abierto correctamente", false, "", "", false},
      {"pdf not rendered, cloud 404", "pdf", "", false, std::nullopt, FakeReply::status(404),
       "No se pudo descargar el documento (la nube respondió 404).", true, "", "", false},
      {"xml of an unsynchronised sale", "xml", "remote_id = NULL", true, std::nullopt, std::nullopt,
       "La venta aún no está sincronizada con la nube.", true, "", "", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "dl-" + std::to_string(++n);
    store_invoice(id, c.set);
    windows = std::make_shared<testing::ScriptedPdfWindows>(c.engine_works ? testing::EngineScript::WritesPdf
                                                                           : testing::EngineScript::Fails);
    engine->use_windows(windows);
    if (c.cloud_xml) cloud.script("GET", xml_path(), c.cloud_xml->times(1));
    if (c.cloud_ride) cloud.script("GET", ride_path(), c.cloud_ride->times(1));
    const std::size_t opened_before = opened().size();
    const Json args{{"saleLocalId", id}, {"kind", c.kind}};
    if (c.refusal) {
      EXPECT_EQ(refused("download_sale_sri", args), c.answer);
      EXPECT_EQ(opened().size(), opened_before);
    } else {
      EXPECT_EQ(ok("download_sale_sri", args), c.answer);
      ASSERT_EQ(opened().size(), opened_before + 1);
      EXPECT_EQ(last_opened(c.label_of_file, c.kind == "xml" ? "xml" : "pdf"), c.opened_bytes);
    }
    EXPECT_EQ(stored_ride(id) != "NULL", c.ride_stored_after);
    if (c.kind != "pdf") EXPECT_EQ(windows->opened(), 0);
  }
  const auto asked = cloud.requests("GET", ride_path());
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].header("authorization"), "Bearer a.b.c");
  EXPECT_EQ(asked[0].header("accept"), "*/*");
}

TEST_F(SriDocumentsTest, WeightFormatRideIsFreshAndNotKept) {
  store_invoice("inv-w");
  store_documents("inv-w", nullptr, m_pdf_b64.c_str());
  weight_format_on();
  EXPECT_EQ(ok("download_sale_sri", {{"saleLocalId", "inv-w"}, {"kind", "pdf"}}), "PDF abierto correctamente");
  EXPECT_EQ(last_opened(kSaleDocName, "pdf"), kEnginePdf);
  EXPECT_EQ(ok("download_sale_pdf_sri_base64", {{"saleLocalId", "inv-w"}}),
            Json({{"pdf_base64", text::base64_encode(std::string_view(kEnginePdf))}}));
  EXPECT_EQ(stored_ride("inv-w"), m_pdf_b64);
  EXPECT_EQ(downloads(), 0u);
}

TEST_F(SriDocumentsTest, CloudRideIsKeptOnlyWhenItIsAPdf) {
  store_invoice("inv-c", "clave_acceso = NULL");
  cloud.script("GET", ride_path(), FakeReply::text(200, "<html>Mantenimiento</html>", "text/html").times(1));
  cloud.script("GET", ride_path(), FakeReply::text(200, m_pdf, "application/pdf").times(1));
  // The HTML page is skipped: the RIDE is rendered here instead and kept.
  EXPECT_EQ(ok("download_sale_pdf_sri_base64", {{"saleLocalId", "inv-c"}}),
            Json({{"pdf_base64", text::base64_encode(std::string_view(kEnginePdf))}}));
  EXPECT_EQ(stored_ride("inv-c"), text::base64_encode(std::string_view(kEnginePdf)));

  store_invoice("inv-d", "clave_acceso = NULL");
  EXPECT_EQ(ok("download_sale_pdf_sri_base64", {{"saleLocalId", "inv-d"}}), Json({{"pdf_base64", m_pdf_b64}}));
  EXPECT_EQ(stored_ride("inv-d"), m_pdf_b64);
  // The second call is answered from the database.
  EXPECT_EQ(ok("download_sale_pdf_sri_base64", {{"saleLocalId", "inv-d"}}), Json({{"pdf_base64", m_pdf_b64}}));
  EXPECT_EQ(cloud.requests("GET", ride_path()).size(), 2u);
  EXPECT_EQ(windows->opened(), 1);

  // Not in the cloud: the status check's RIDE, after its first comma.
  store_invoice("inv-s");
  cloud.script("GET", ride_path(), FakeReply::status(404).times(1));
  cloud.script("POST", sync_path("/invoice/status"),
               FakeReply::json(200, {{"success", true},
                                     {"data", {{"estado_autorizacion", "EN PROCESO"},
                                               {"ride_pdf_base64", "data:application/pdf;base64, QUJD "}}}})
                   .times(1));
  EXPECT_EQ(ok("download_sale_pdf_sri_base64", {{"saleLocalId", "inv-s"}}), Json({{"pdf_base64", "QUJD"}}));

  // Nothing anywhere: the rendering's own sentence.
  store_invoice("inv-e", "clave_acceso = NULL, remote_id = NULL");
  windows = std::make_shared<testing::ScriptedPdfWindows>(testing::EngineScript::Fails);
  engine->use_windows(windows);
  const std::string failed = refused("download_sale_pdf_sri_base64", {{"saleLocalId", "inv-e"}});
  EXPECT_TRUE(failed.starts_with("No se pudo generar el PDF oficial del SRI (")) << failed;
  EXPECT_TRUE(failed.ends_with("). Verifique que la factura esté autorizada.")) << failed;
  EXPECT_EQ(stored_ride("inv-e"), "NULL");
}

// The kept copy of a downloaded RIDE only spares the next download: when it
// cannot be written the RIDE is answered all the same, and nothing is kept.
TEST_F(SriDocumentsTest, ACloudRideThatCannotBeKeptIsStillAnswered) {
  store_invoice("inv-k", "clave_acceso = NULL");
  cloud.script("GET", ride_path(), FakeReply::text(200, m_pdf, "application/pdf").times(1));
  db::WriteFaults faults{.fail_at = 1};
  {
    auto guard = database().lock();
    db::arm_write_faults(&guard.conn(), &faults);
  }
  const auto answer = call("download_sale_pdf_sri_base64", {{"saleLocalId", "inv-k"}});
  db::arm_write_faults(nullptr, nullptr);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(json::parse(answer.json).value(), Json({{"pdf_base64", m_pdf_b64}}));
  EXPECT_NE(faults.failed_sql.find("sale_documents"), std::string::npos) << faults.failed_sql;
  EXPECT_EQ(stored_ride("inv-k"), "NULL");
}

TEST_F(SriDocumentsTest, XmlFromTheCloudThenTheStatusCheck) {
  store_invoice("inv-1", "doc_name = NULL");
  cloud.script("GET", document_path("/Download_Invoice_XML_SRI/8801"),
               FakeReply::text(200, "<autorizacion/>", "application/xml").times(1));
  EXPECT_EQ(ok("get_sale_xml_sri", {{"saleLocalId", "inv-1"}}),
            Json({{"xml_content", "<autorizacion/>"}, {"filename", "inv-1.xml"}}));
  EXPECT_EQ(text_of("SELECT (SELECT xml_autorizado FROM sale_documents WHERE local_id = 'inv-1')"), "NULL");
  // Read in the character set the answer declares.
  cloud.script("GET", document_path("/Download_Invoice_XML_SRI/8801"),
               FakeReply::text(200, "<n>Pe\xF1" "a</n>", "application/xml; charset=ISO-8859-1").times(1));
  EXPECT_EQ(ok("get_sale_xml_sri", {{"saleLocalId", "inv-1"}})["xml_content"], "<n>Peña</n>");

  // 404 without an access key.
  store_invoice("inv-2", "clave_acceso = NULL, doc_name = ''");
  cloud.script("GET", document_path("/Download_Invoice_XML_SRI/8801"), FakeReply::status(404));
  EXPECT_EQ(refused("get_sale_xml_sri", {{"saleLocalId", "inv-2"}}),
            "No se pudo obtener el XML autorizado del SRI para este comprobante.");
  // 404 with an access key: the status check's XML.
  store_invoice("inv-4");
  cloud.script("POST", sync_path("/invoice/status"),
               FakeReply::json(200, {{"success", true},
                                     {"data", {{"estado_autorizacion", "EN PROCESO"},
                                               {"xml_autorizado", "  <de-estado/>"}}}})
                   .times(1));
  EXPECT_EQ(ok("get_sale_xml_sri", {{"saleLocalId", "inv-4"}}),
            Json({{"xml_content", "  <de-estado/>"}, {"filename", "001-002-000000123.xml"}}));
  // 404 with a key the status check refuses: its own sentence.
  store_invoice("inv-3", "clave_acceso = '   '");
  EXPECT_EQ(refused("get_sale_xml_sri", {{"saleLocalId", "inv-3"}}),
            "Esta venta aún no tiene clave de acceso. Emítela primero con 'Facturar'.");
  EXPECT_EQ(cloud.requests("POST", sync_path("/invoice/status")).size(), 1u);

  drop_token();
  for (const char* command : {"get_sale_xml_sri", "download_sale_pdf_sri_base64"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(refused(command, {{"saleLocalId", "inv-3"}}),
              "No hay sesión activa en la nube. Conecte la estación para descargar.");
  }
  EXPECT_EQ(refused("download_sale_sri", {{"saleLocalId", "inv-2"}, {"kind", "xml"}}),
            "No hay sesión activa en la nube. Conecte la estación para descargar.");
  EXPECT_EQ(stored_ride("inv-3"), "NULL");
  EXPECT_EQ(windows->opened(), 0);
  for (const char* command : {"get_sale_xml_sri", "download_sale_pdf_sri_base64"}) {
    EXPECT_EQ(refused(command, {{"saleLocalId", "nada"}}), "Venta no encontrada");
  }
}

}  // namespace
}  // namespace mq
