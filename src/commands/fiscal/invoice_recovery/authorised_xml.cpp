// The authorised XML the cloud returns for a number, and the access key that
// must name this very document. The XML is outside data: anything not
// strictly shaped gives nothing, and the caller leaves the document undecided.
#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstring>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"

namespace mq::invoice_recovery {

namespace {

// 10,485,760 bytes; a text of exactly that size is still read. The size is tested before decoding
// or parsing, so a huge answer costs neither.
constexpr std::size_t kAuthorisedXmlLimit = 10 * 1024 * 1024;

// The element names that differ between the two documents. The reader is otherwise the same for
// both, with "invoice" adding the one field a credit note does not supply.
struct XmlDocumentKind {
  std::string_view root;
  std::string_view info;
  std::string_view total;
  bool invoice;
};

XmlDocumentKind xml_document_kind(FiscalTable table) {
  if (table == FiscalTable::Sales) return {"factura", "infoFactura", "importeTotal", true};
  return {"notaCredito", "infoNotaCredito", "valorModificacion", false};
}

// Matches a parent directly under the root together with its direct child. The same name at
// another depth is ignored, so a "ruc" elsewhere cannot stand in for the issuer's.
bool authorised_xml_field_wanted(const XmlDocumentKind& kind, std::string_view parent, std::string_view child) {
  if (parent == "infoTributaria") {
    return child == "ruc" || child == "estab" || child == "ptoEmi" || child == "codDoc" || child == "secuencial" ||
           child == "claveAcceso";
  }
  if (parent == kind.info) {
    if (child == kind.total || child == "totalSinImpuestos" || child == "identificacionComprador") return true;
    return kind.invoice && child == "totalDescuento";
  }
  return false;
}

// The character range of XML 1.0: tab, line feed and carriage return are the control characters
// allowed below 0x20, and surrogates, 0xFFFE and 0xFFFF are left out.
bool xml_char_allowed(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Well-formed UTF-8 made only of characters XML allows.
bool xml_text_decodes(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t consumed = 0;
    const std::size_t length = text::utf8_sequence(text, i, consumed);
    if (length == 0) return false;
    char32_t cp = static_cast<unsigned char>(text[i]);
    if (length > 1) {
      // Drops the length bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
      // 0x07 for four. For 0xC3 0xA9 this leaves 3, and the next line makes (3 << 6) | 0x29 =
      // 0xE9.
      cp &= 0x3F >> (length - 1);
      for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (!xml_char_allowed(cp)) return false;
    i += length;
  }
  return true;
}

std::optional<char32_t> character_reference(std::string_view digits, int base) {
  // Eight digits fit 32 bits in either base (at most 0xFFFFFFFF), so the sum below cannot wrap
  // round to an allowed character. Leading zeros count towards the eight.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  char32_t cp = 0;
  for (char ch : digits) {
    int d = -1;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    if (d < 0) return std::nullopt;
    cp = cp * static_cast<char32_t>(base) + static_cast<char32_t>(d);
  }
  // A reference may not bring in what the plain text may not hold, such as "&#0;" or a surrogate.
  if (!xml_char_allowed(cp)) return std::nullopt;
  return cp;
}

// Character data as written, references resolved: the five named ones and
// character references to allowed characters. Anything else gives nothing,
// as does markup a lenient parser let through ("<", "]]>").
std::optional<std::string> decoded_character_data(std::string_view raw) {
  if (raw.find('<') != std::string_view::npos || raw.find("]]>") != std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != '&') {
      out += raw[i++];
      continue;
    }
    // An ampersand with no semicolon after it is no reference, and the whole text is refused.
    const std::size_t end = raw.find(';', i);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view name = raw.substr(i + 1, end - i - 1);
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed{
        {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};
    const auto named = std::find_if(kNamed.begin(), kNamed.end(), [&](const auto& p) { return p.first == name; });
    if (named != kNamed.end()) {
      out += named->second;
    } else if (name.starts_with("#x")) {
      // The "#x" form has to be tested before "#", or "&#x41;" would be read as decimal and
      // refused at the x. Here it gives "A".
      const auto cp = character_reference(name.substr(2), 16);
      if (!cp) return std::nullopt;
      text::append_utf8(out, *cp);
    } else if (name.starts_with("#")) {
      const auto cp = character_reference(name.substr(1), 10);
      if (!cp) return std::nullopt;
      text::append_utf8(out, *cp);
    } else {
      return std::nullopt;
    }
    // Goes on after the semicolon and never rereads what it produced, so "&amp;lt;" becomes the
    // text "&lt;" and not "<".
    i = end + 1;
  }
  return out;
}

// An element written as one self-closing tag: its start tag, found in the
// source from the name's offset, ends in "/>".
bool written_self_closing(std::string_view source, const pugi::xml_node& element) {
  // pugixml keeps no trace of how an empty element was written, so the source is consulted. The
  // offset fits it because the text is parsed as UTF-8 without conversion; a negative offset means
  // the position is unknown.
  const std::ptrdiff_t offset = element.offset_debug();
  if (offset < 0) return false;
  char quote = 0;
  for (std::size_t i = static_cast<std::size_t>(offset); i < source.size(); ++i) {
    const char ch = source[i];
    // A ">" inside a quoted attribute value does not end the tag, so in <a b="x>y"/> the scan goes
    // on to the last character.
    if (quote != 0) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '>') {
      return i > 0 && source[i - 1] == '/';
    }
  }
  return false;
}

bool xml_whitespace_only(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The checks a strict reader makes and pugixml leaves out: no duplicate
// attribute, attribute values and character data without stray markup or
// unknown references, no document type declaration.
bool strictly_well_formed(const pugi::xml_node& node) {
  for (const pugi::xml_node& child : node.children()) {
    switch (child.type()) {
      case pugi::node_doctype:
        return false;
      case pugi::node_pcdata:
        // The parser is told to leave references unresolved, so this value is still the raw text
        // and can be judged as written.
        if (!decoded_character_data(child.value())) return false;
        break;
      case pugi::node_element: {
        for (const pugi::xml_attribute& a : child.attributes()) {
          if (!decoded_character_data(a.value())) return false;
          // Compares each attribute with those after it, which covers every pair once. Names are
          // compared exactly, case included.
          for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute()) {
            if (std::strcmp(a.name(), b.name()) == 0) return false;
          }
        }
        if (!strictly_well_formed(child)) return false;
        break;
      }
      // CDATA ends up here unchecked because its text is literal: a "<" or "&" in it is ordinary
      // data.
      default:
        break;
    }
  }
  return true;
}

}  // namespace

// Gives the wanted fields under "parent/child" keys, such as "infoTributaria/ruc", plus "details"
// with the number of lines. Broken structure gives nothing at all, but a field that is merely
// absent is just missing from the map, so the caller must test for each one it needs.
std::optional<AuthorisedXmlValues> read_authorised_xml(std::string_view xml, FiscalTable table) {
  if (xml.size() > kAuthorisedXmlLimit) return std::nullopt;
  if (!xml_text_decodes(xml)) return std::nullopt;
  pugi::xml_document doc;
  // No entity expansion by the parser (references are resolved below, only
  // the predefined and character ones), no DTD, white space kept as written;
  // the fragment mode keeps text outside the root so it can be refused.
  const unsigned options =
      (pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_fragment) & ~static_cast<unsigned>(pugi::parse_escapes);
  // load_buffer parses a copy, so the source text stays intact for written_self_closing to look
  // into.
  if (!doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8)) return std::nullopt;
  if (!strictly_well_formed(doc)) return std::nullopt;

  const XmlDocumentKind kind = xml_document_kind(table);
  pugi::xml_node root;
  bool first = true;
  for (const pugi::xml_node& top : doc.children()) {
    switch (top.type()) {
      case pugi::node_element:
        // Refuses a second root, a root of the other document type and a root with no content.
        if (root || top.name() != kind.root || written_self_closing(xml, top)) return std::nullopt;
        root = top;
        break;
      case pugi::node_pcdata:
        if (!xml_whitespace_only(top.value())) return std::nullopt;
        break;
      case pugi::node_declaration:
        // The name of a declaration sits two bytes in, after "<?", so offset 2 means it opens the
        // text. Even one space before it moves the offset and is refused.
        if (!first || top.offset_debug() != 2) return std::nullopt;
        break;
      case pugi::node_comment:
      case pugi::node_pi:
        break;
      default:
        return std::nullopt;
    }
    first = false;
  }
  if (!root) return std::nullopt;

  AuthorisedXmlValues values;
  std::optional<std::int64_t> lines;
  for (const pugi::xml_node& child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view child_name = child.name();
    // The way an empty list is written matters: <detalles/> leaves no "details" entry, while
    // <detalles></detalles> gives "0".
    const bool detalles = child_name == "detalles" && !written_self_closing(xml, child);
    if (detalles) {
      // A second list would make the count ambiguous.
      if (lines) return std::nullopt;
      lines = 0;
    }
    for (const pugi::xml_node& grandchild : child.children()) {
      if (grandchild.type() != pugi::node_element) continue;
      const std::string_view name = grandchild.name();
      if (detalles && name == "detalle" && !written_self_closing(xml, grandchild)) ++*lines;
      if (!authorised_xml_field_wanted(kind, child_name, name)) continue;
      const auto [slot, inserted] = values.emplace(std::string(child_name) + "/" + std::string(name), "");
      // The same field twice refuses the document, since nothing tells which value counts.
      if (!inserted) return std::nullopt;
      for (const pugi::xml_node& part : grandchild.children()) {
        switch (part.type()) {
          case pugi::node_element:
            return std::nullopt;  // a captured value holds no markup
          case pugi::node_pcdata:
            // The fallback is not reached: strictly_well_formed has already refused a text that
            // does not decode.
            slot->second += decoded_character_data(part.value()).value_or("");
            break;
          case pugi::node_cdata:
            // Pieces are joined in document order, so "12" followed by a CDATA section with ".50"
            // gives "12.50". Comments between them add nothing.
            slot->second += part.value();
            break;
          default:
            break;
        }
      }
    }
  }
  // Captured keys all contain a slash, so this one cannot collide with them.
  if (lines) values.emplace("details", std::to_string(*lines));
  return values;
}

// Compares the key piece by piece with the identity, by position: date 0-7, document type 8-9, RUC
// 10-22, environment 23, establecimiento 24-26, pto_emision 27-29 and number 30-38. A field that
// is missing or of the wrong length fails the match instead of being skipped.
bool access_key_matches_identity(std::string_view key, const json::Json& identity, std::string_view issuer_ruc) {
  // Runs before the slices below, which make no length test of their own.
  if (!fiscal_receipts::access_key_check_digit_holds(key)) return false;
  if (issuer_ruc.size() != 13 || key.substr(10, 13) != issuer_ruc) return false;
  if (!identity.is_object()) return false;
  const auto text_at = [&](const char* field) -> std::optional<std::string> {
    auto found = identity.find(field);
    if (found == identity.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  auto date = text_at("fecha_emision");
  if (!date) return false;
  std::erase(*date, '/');
  if (date->size() != 8 || key.substr(0, 8) != *date) return false;
  const auto type = text_at("comprobante_type");
  if (!type || type->size() != 2 || key.substr(8, 2) != *type) return false;
  auto ambiente = identity.find("ambiente");
  // The JSON text of the integer 2 is the single character "2". The string "2" keeps its quotes,
  // is three characters long and does not match.
  const std::string environment = ambiente == identity.end() ? std::string() : ambiente->dump();
  if (environment.size() != 1 || key[23] != environment[0]) return false;
  const auto estab = text_at("establecimiento");
  if (!estab || estab->size() != 3 || key.substr(24, 3) != *estab) return false;
  const auto pto = text_at("pto_emision");
  if (!pto || pto->size() != 3 || key.substr(27, 3) != *pto) return false;
  const std::int64_t secuencial = identity_secuencial(identity).value_or(0);
  // 123 is padded to "000000123". A number above 999,999,999 gives ten digits and cannot equal the
  // nine in the key, and an unreadable one counts as 0.
  return key.substr(30, 9) == fmt::format("{:09}", secuencial);
}

Result<std::string> load_issuer_ruc(db::Conn& c, const json::Json& identity) {
  const std::optional<std::int64_t> ruc_id = identity_ruc_adicional(identity);
  // With no id the first branch finds the 'sridata' issuer; with an id the row must be a
  // 'rucadicional' with that remote_id, so the two kinds are never confused.
  auto ruc = db::query_value<std::string>(
      c, "Error leyendo el RUC del emisor",
      "SELECT ruc FROM issuers_local WHERE (?1 IS NULL AND issuer_type = 'sridata') "
      "OR (remote_id = ?1 AND issuer_type = 'rucadicional') LIMIT 1",
      ruc_id);
  const Error unreadable{std::string(kCannotAskSri)};
  // A failed query and a missing issuer give the same answer, because without the RUC no key can
  // be matched to this document.
  if (!ruc.ok() || !*ruc) return unreadable;
  const std::string_view trimmed = text::trim_unicode_space(**ruc);
  if (trimmed.size() != 13 ||
      !std::all_of(trimmed.begin(), trimmed.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return unreadable;
  }
  return std::string(trimmed);
}

}  // namespace mq::invoice_recovery
