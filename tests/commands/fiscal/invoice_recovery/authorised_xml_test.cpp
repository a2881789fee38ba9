/*
 * Checks how the recovery code reads an authorised XML document, whether an access key belongs to
 * a stored identity, and which RUC an identity leads to. Most expected values come from outside
 * programs started through a shell pipe: a Python script reads the same XML, xmllint judges
 * malformed input, and python-stdnum computes check digits. The input passes to them as files in a
 * temporary directory, so a test file has to be closed before its command runs. The last test
 * works on database rows instead and needs no outside program.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_queue/queue_fixture.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "core/db/database.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

namespace recovery = invoice_recovery;
using fiscal_receipts::FiscalTable;

// Runs a shell command and returns its standard output without trailing newlines. If the pipe
// cannot be opened, the result is empty and `*status` keeps the value the caller gave it.
std::string xml_oracle_output(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // The output is read to its end first, because pclose waits for the child, and a child blocked
  // on a full pipe would not finish. The result is a wait status, not a plain exit code, so
  // callers should compare it with zero and nothing else.
  const int rc = ::pclose(pipe);
  if (status != nullptr) *status = rc;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A refused document becomes the text "null". The comparison test rules that text out on the
// oracle side, so two refusals cannot pass as agreement.
std::string captured_json(const std::optional<recovery::AuthorisedXmlValues>& values) {
  if (!values) return "null";
  json::Json out = json::Json::object();
  for (const auto& [key, value] : *values) out[key] = value;  // std::map: sorted as the oracle sorts
  return out.dump();
}

// Packs several traps into one valid invoice. The buyer has outer spaces and an entity, the total
// is split between CDATA and plain text, a second importeTotal sits one level deeper, and three
// detalle elements (full, blank and empty) stand beside an unrelated one.
const std::string kInvoiceXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- autorizado -->\n"
    "<factura id=\"comprobante\" version=\"1.1.0\">\n"
    "  <infoTributaria><ambiente>2</ambiente><ruc>0990000000001</ruc><claveAcceso>123</claveAcceso>"
    "<codDoc>01</codDoc><estab>001</estab><ptoEmi>002</ptoEmi><secuencial>000000123</secuencial></infoTributaria>\n"
    "  <infoFactura><totalSinImpuestos>100.00</totalSinImpuestos><totalDescuento>0.00</totalDescuento>"
    "<identificacionComprador> 09 12&amp;3 </identificacionComprador><importeTotal><![CDATA[115]]>.00"
    "</importeTotal><extra><importeTotal>9</importeTotal></extra></infoFactura>\n"
    "  <detalles><detalle><x>1</x></detalle><detalle> </detalle><detalle></detalle><otro/></detalles>\n"
    "</factura>\n";

// The totalDescuento here must not be captured, since a credit note is read without a discount.
// The buyer contains a line feed written as a character reference.
const std::string kCreditNoteXml =
    "<notaCredito><infoTributaria><ruc>0990000000001</ruc><codDoc>04</codDoc></infoTributaria>"
    "<infoNotaCredito><valorModificacion>5.5</valorModificacion><totalDescuento>1</totalDescuento>"
    "<identificacionComprador>a&#10;b</identificacionComprador></infoNotaCredito>"
    "<detalles></detalles></notaCredito>";

TEST(AuthorisedXml, CapturedValuesEqualAnIndependentReading) {
  struct Fixture { const char* label; std::string xml; const char* table; };
  // The third fixture separates two kinds of line end: XML turns a literal CR LF into LF, while a
  // referenced &#13; stays a carriage return. Writing in binary mode keeps those bytes as they are
  // for the oracle.
  const Fixture fixtures[] = {
      {"invoice", kInvoiceXml, "sales"},
      {"credit note", kCreditNoteXml, "sale_returns_local"},
      {"line ends and references", "<factura>\r\n<infoFactura><importeTotal>\r\n1&#13;&lt;&#x41;&apos;"
                                   "</importeTotal></infoFactura></factura>", "sales"},
      {"no details", "<factura><infoTributaria><ruc/></infoTributaria></factura>  \n", "sales"},
  };
  TempDir dir;
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.label);
    const auto path = dir / "doc.xml";
    { std::ofstream(path, std::ios::binary) << f.xml; }
    const std::string oracle = xml_oracle_output(fmt::format(
        "/usr/bin/python3 {}/tests/commands/fiscal/invoice_recovery/authorised_xml_oracle.py {} {}", MQ_SOURCE_DIR,
        path.string(), f.table));
    ASSERT_NE(oracle, "null");
    // The oracle's text is parsed and dumped again, so its spacing has no effect on the
    // comparison.
    EXPECT_EQ(captured_json(recovery::read_authorised_xml(f.xml, *fiscal_receipts::fiscal_table_named(f.table))),
              json::parse(oracle).value().dump());
  }
  // These literal values hold even if the reader and the oracle were to share a mistake: outer
  // spaces are kept, "115" and ".00" join to "115.00", the deeper 9 is ignored, and three detalle
  // tags give "3".
  const auto invoice = recovery::read_authorised_xml(kInvoiceXml, FiscalTable::Sales).value();
  EXPECT_EQ(invoice.at("infoFactura/identificacionComprador"), " 09 12&3 ");
  EXPECT_EQ(invoice.at("infoFactura/importeTotal"), "115.00");
  EXPECT_EQ(invoice.at("details"), "3");
  EXPECT_EQ(recovery::read_authorised_xml(kCreditNoteXml, FiscalTable::SaleReturns)
                .value()
                .count("infoNotaCredito/totalDescuento"),
            0u);
}

TEST(AuthorisedXml, MalformedOrAmbiguousDocumentsGiveNothing) {
  // `malformed` says whether xmllint must refuse the text too. It is false where the reader is
  // stricter than XML itself, for example about a repeated total, a prefixed root or a document
  // type.
  struct Case { const char* label; std::string xml; bool malformed; };
  const Case cases[] = {
      {"total twice", "<factura><infoFactura><importeTotal>1</importeTotal><importeTotal>1</importeTotal>"
                      "</infoFactura></factura>", false},
      {"credit note read as invoice", kCreditNoteXml, false},
      {"prefixed root", "<s:factura xmlns:s=\"urn:x\"></s:factura>", false},
      {"markup inside a value", "<factura><infoFactura><importeTotal>1<b/></importeTotal></infoFactura></factura>", false},
      {"two detalles", "<factura><detalles></detalles><detalles></detalles></factura>", false},
      {"self-closing root", "<factura/>", false},
      {"named nbsp", "<factura><infoFactura><identificacionComprador>a&nbsp;</identificacionComprador>"
                     "</infoFactura></factura>", true},
      {"character 1", "<factura><infoFactura><identificacionComprador>&#1;</identificacionComprador>"
                      "</infoFactura></factura>", true},
      {"text after the root", "<factura></factura>x", true},
      {"two roots", "<factura></factura><factura></factura>", true},
      {"document type", "<!DOCTYPE factura [<!ENTITY e \"x\">]><factura>&e;</factura>", false},
      {"external entity", "<!DOCTYPE factura [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><factura>&e;</factura>", false},
      {"mismatched end", "<factura><infoFactura></infoTributaria></factura>", true},
      {"unclosed", "<factura><infoFactura>", true},
      {"bare ampersand", "<factura>a & b</factura>", true},
      {"duplicate attribute", "<factura a=\"1\" a=\"2\"></factura>", true},
      {"bad UTF-8", "<factura>\xC3</factura>", true},
      {"control character", "<factura>\x01</factura>", true},
      {"empty", "", true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(recovery::read_authorised_xml(c.xml, FiscalTable::Sales).has_value());
    if (!c.malformed) continue;
    const auto path = dir / "bad.xml";
    { std::ofstream(path, std::ios::binary) << c.xml; }
    // Zero is the failing value here, so a pipe that never opened, which leaves the status alone,
    // fails the expectation below.
    int status = 0;
    (void)xml_oracle_output(fmt::format("xmllint --noout --nonet {} 2>/dev/null", path.string()), &status);
    EXPECT_NE(status, 0) << "xmllint reads it";
  }
  // Details: counted start tags only; a self-closing detalles counts as none.
  const auto sales = FiscalTable::Sales;
  // XML treats these two spellings as equal, but the reader does not: the first gives no "details"
  // key at all, the second gives "0". Code that looks up the count has to cope with both.
  EXPECT_EQ(recovery::read_authorised_xml("<factura><detalles/></factura>", sales).value().count("details"), 0u);
  EXPECT_EQ(recovery::read_authorised_xml("<factura><detalles></detalles></factura>", sales).value().at("details"),
            "0");
}

TEST(AuthorisedXml, SizeLimitIsTenMebibytes) {
  const std::string head = "<factura><infoFactura><importeTotal>7</importeTotal></infoFactura></factura>";
  const std::size_t limit = 10u * 1024u * 1024u;
  // Spaces after the root are legal XML, so the padding changes nothing but the length. The limit
  // is 10,485,760 bytes inclusive, and one more space is refused.
  std::string exact = head + std::string(limit - head.size(), ' ');
  ASSERT_EQ(exact.size(), limit);
  EXPECT_EQ(recovery::read_authorised_xml(exact, FiscalTable::Sales).value().at("infoFactura/importeTotal"), "7");
  exact += ' ';
  EXPECT_FALSE(recovery::read_authorised_xml(exact, FiscalTable::Sales).has_value());
}

// Keys whose check digit python-stdnum computes: Chile's RUT uses the same
// modulo 11 with weights 2..7, writing K where the SRI writes 1.
std::vector<std::string> stdnum_access_keys(const std::vector<std::string>& bodies) {
  std::string script = "from stdnum.cl import rut\nfor b in [";
  // The bodies go between quotes unescaped, so they must be plain digits. A single script handles
  // the whole list and starts Python once.
  for (const auto& b : bodies) script += "'" + b + "',";
  script += "]:\n  d = rut.calc_check_digit(b)\n  print(b + ('1' if d == 'K' else d))\n";
  TempDir dir;
  const auto path = dir / "keys.py";
  { std::ofstream(path) << script; }
  const std::string out = xml_oracle_output("/usr/bin/python3 " + path.string());
  std::vector<std::string> keys;
  for (std::size_t start = 0; start < out.size();) {
    // The last line has no newline left, so find gives npos and min cuts it to the size; start
    // then passes the end and the loop stops. With "ab\ncd" the ends are 2 and 5.
    const std::size_t end = std::min(out.find('\n', start), out.size());
    keys.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(keys.size(), bodies.size());
  return keys;
}

TEST(AuthorisedXml, AccessKeysMatchTheirIdentity) {
  const std::string ruc = "0990000000001";
  std::vector<std::string> bodies;
  for (int i = 0; i < 40; ++i) {
    // Lays out 48 digits: date, document type, RUC, environment, establishment, emission point,
    // nine-digit number, eight more digits and a closing 1. At i = 39 the variable parts are
    // 308964 and 4084431, still within their widths.
    bodies.push_back(fmt::format("150320250109900000000012001002{:09}{:08}1", 123 + i * 7919, i * 104729));
  }
  const auto keys = stdnum_access_keys(bodies);
  // The size check inside the helper does not stop the test, so this one guards the indexing
  // below.
  ASSERT_EQ(keys.size(), bodies.size());
  const auto identity_for = [](int i) {
    return json::Json{{"fecha_emision", "15/03/2025"}, {"comprobante_type", "01"}, {"ambiente", 2},
                      {"establecimiento", "001"}, {"pto_emision", "002"}, {"secuencial", 123 + i * 7919}};
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    const auto identity = identity_for(static_cast<int>(i));
    EXPECT_TRUE(recovery::access_key_matches_identity(keys[i], identity, ruc));
    std::string wrong = keys[i];
    // Moves the check digit on by one, with 9 going to 0, so the key differs from a valid one in
    // that digit alone.
    wrong[48] = static_cast<char>('0' + (wrong[48] - '0' + 1) % 10);
    EXPECT_FALSE(recovery::access_key_matches_identity(wrong, identity, ruc));
  }
  const std::string key = keys[0];
  const json::Json identity = identity_for(0);
  auto with = [&](const char* field, json::Json value) {
    json::Json changed = identity;
    changed[field] = std::move(value);
    return recovery::access_key_matches_identity(key, changed, ruc);
  };
  // The number is compared by value, so zero padding of another width and a plus sign still match
  // 123.
  EXPECT_TRUE(with("secuencial", "00000123"));
  EXPECT_TRUE(with("secuencial", "+123"));
  EXPECT_FALSE(with("secuencial", 124));
  // The environment must be a JSON number; the text "2" is refused even though its value agrees.
  EXPECT_FALSE(with("ambiente", "2"));
  EXPECT_FALSE(with("ambiente", 1));
  EXPECT_FALSE(with("fecha_emision", "16/03/2025"));
  // The separators in the date do not matter, just its digits.
  EXPECT_TRUE(with("fecha_emision", "15032025"));
  EXPECT_FALSE(with("comprobante_type", "04"));
  // Establishment and emission point are compared as three-character text, so neither the number 1
  // nor a shortened "02" matches.
  EXPECT_FALSE(with("establecimiento", 1));
  EXPECT_FALSE(with("pto_emision", "02"));
  EXPECT_FALSE(recovery::access_key_matches_identity(key, identity, "0990000000002"));
  std::string letter = key;
  // Position 45 lies in the eight digits that no identity field covers, so this refusal comes from
  // checking the key itself.
  letter[45] = 'a';
  EXPECT_FALSE(recovery::access_key_matches_identity(letter, identity, ruc));
  EXPECT_FALSE(recovery::access_key_matches_identity(key.substr(0, 48), identity, ruc));
}

class IssuerRucTest : public QueueFixture {};

TEST_F(IssuerRucTest, IssuerOfTheIdentity) {
  add_issuer({.id = 1, .type = "sridata", .ruc = " 0990000000001 "});
  add_issuer({.id = 7, .type = "rucadicional", .ruc = "17000000000"});
  auto g = database().lock();
  auto ruc = [&](const char* identity) { return recovery::load_issuer_ruc(g.conn(), json::parse(identity).value()); };
  EXPECT_EQ(ruc(R"({})").value(), "0990000000001");
  // The text "7" does not select issuer 7; it falls back to the main issuer. A numeric id is
  // binding, so a bad RUC or a missing row behind it is an error with no fallback.
  EXPECT_EQ(ruc(R"({"ruc_adicional_id":"7"})").value(), "0990000000001");
  EXPECT_EQ(ruc(R"({"ruc_adicional_id":7})").error().message, recovery::kCannotAskSri);  // 11 digits
  EXPECT_EQ(ruc(R"({"ruc_adicional_id":8})").error().message, recovery::kCannotAskSri);  // no issuer
}

}  // namespace
}  // namespace mq::testing
