// Secrets in the shapes the masking knows by shape alone, each alone and
// each nested in every other: a credential header, a session cookie, a
// doubly URL-encoded pair and an XML element; and every key spelling and
// value shape of shaped_secret_texts. Planted in any text, none of
// them may leave the program with the secret readable.
#pragma once

#include <fmt/format.h>

#include <cstdint>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"

namespace mq::testing {

inline std::string url_encoded(std::string_view text) {
  std::string once;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    once += plain ? std::string(1, ch) : fmt::format("%{:02X}", byte);
  }
  return once;
}

inline std::string twice_url_encoded(std::string_view text) {
  const std::string once = url_encoded(text);
  std::string twice;
  for (const char ch : once) twice += ch == '%' ? std::string("%25") : std::string(1, ch);
  return twice;
}

struct SecretShape {
  const char* name;
  std::string (*wrap)(const std::string& secret);
};

inline const std::vector<SecretShape>& secret_shapes() {
  static const std::vector<SecretShape> shapes = {
      {"x-api-key header", [](const std::string& s) { return "X-Api-Key: " + s; }},
      {"session cookie", [](const std::string& s) { return "Cookie: tema=oscuro; laravel_session=" + s; }},
      {"doubly URL-encoded",
       [](const std::string& s) { return "cuerpo=" + twice_url_encoded("usuario=ana&password=" + s); }},
      {"XML password element",
       [](const std::string& s) {
         return "<login><usuario>ana</usuario><password>" + s + "</password></login>";
       }},
  };
  return shapes;
}

struct PlantedSecret {
  std::string label;
  std::string text;
};

// A secret under every common spelling of a password's or pass phrase's key,
// its value a list, an object or a text, in JSON, as a pair, as an XML
// element; the credential header and openssl's inline pass phrase; each
// plain, URL-encoded once and twice.
inline std::vector<PlantedSecret> shaped_secret_texts(const std::string& secret) {
  std::vector<std::pair<std::string, std::string>> bare;
  for (const char* key : {"password", "pass", "passwd", "pwd", "passphrase", "secret_key", "signaturePassphrase"}) {
    const std::string k(key);
    bare.emplace_back(k + " as a list", "{\"" + k + "\": [\"" + secret + "\", \"otro\"]}");
    bare.emplace_back(k + " as a list of lists", "{\"" + k + "\": [[\"a\"], {\"v\": [\"" + secret + "\"]}]}");
    bare.emplace_back(k + " as an object", "{\"" + k + "\": {\"valor\": \"" + secret + "\"}}");
    bare.emplace_back(k + " as a text", "{\"" + k + "\": \"" + secret + "\"}");
    bare.emplace_back(k + " assigned", "usuario=ana&" + k + "=" + secret);
    bare.emplace_back(k + " as an XML element", "<datos><" + k + ">" + secret + "</" + k + "></datos>");
  }
  bare.emplace_back("a token header", "Authorization: Token " + secret);
  bare.emplace_back("openssl's pass phrase", "openssl pkcs12 -in firma.p12 -passin pass:" + secret + " -nokeys");
  bare.emplace_back("an auth query", "https://ejemplo.ec/api?auth=" + secret + "&x=1");
  std::vector<PlantedSecret> out;
  for (const auto& [label, text] : bare) {
    out.push_back({label, text});
    out.push_back({label + ", URL-encoded", "cuerpo=" + url_encoded(text)});
    out.push_back({label + ", URL-encoded twice", "cuerpo=" + twice_url_encoded(text)});
  }
  return out;
}

// Each shape holding `secret`, then each shape holding each shape holding
// it, then every shaped_secret_texts.
inline std::vector<PlantedSecret> nested_secret_texts(const std::string& secret) {
  std::vector<PlantedSecret> out = shaped_secret_texts(secret);
  for (const SecretShape& outer : secret_shapes()) {
    out.push_back({outer.name, outer.wrap(secret)});
    for (const SecretShape& inner : secret_shapes()) {
      out.push_back({std::string(outer.name) + " holding " + inner.name, outer.wrap(inner.wrap(secret))});
    }
  }
  return out;
}

// Each text as an error log's message and inside its JSON context, and as
// a failed sync event's error of the company; false when a row was not written.
inline bool plant_in_error_log_and_outbox(db::Conn& c, const std::vector<PlantedSecret>& planted,
                                          std::int64_t empresa_id) {
  for (std::size_t i = 0; i < planted.size(); ++i) {
    const json::Json context = {{"detalle", planted[i].text}};
    const auto logged = db::execute(
        c, "",
        "INSERT INTO error_log_local (occurred_at, occurred_local, level, source, scope, message, context_json, "
        "fingerprint, occurrences, last_seen_at, app_version) VALUES ('2026-03-02T14:00:00+00:00', 'x', 'error', "
        "'native', 'sc', ?1, ?2, ?3, 1, '2026-03-02T14:00:00+00:00', '1')",
        "fallo " + planted[i].text, context.dump(), "f" + std::to_string(i));
    const auto queued = db::execute(
        c, "",
        "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
        "payload_json, status, attempts, error_message, created_at, updated_at) VALUES (?1, ?2, 'd', 'l', "
        "'sale.created', 'x', 'h', '{}', 'failed', 1, ?3, 'c', 'u')",
        "e" + std::to_string(i), empresa_id, planted[i].text);
    if (!logged.ok() || !queued.ok()) return false;
  }
  return true;
}

}  // namespace mq::testing
