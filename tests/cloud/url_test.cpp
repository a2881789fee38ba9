/*
 * Pins how request addresses are built and which ones are accepted. Encoding works on bytes,
 * with_query puts encoded pairs behind an address, check_request_url accepts or refuses an address
 * with a sentence for the user, and same_origin compares two of them. The tests work on literal
 * strings and share no state.
 */
#include "cloud/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq::cloud {
namespace {

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  // The percent sign is escaped too, so encoding a value twice changes it: "%" becomes "%25", then
  // "%2525".
  EXPECT_EQ(percent_encode("a b&c=d+e/f?g#h%"), "a%20b%26c%3Dd%2Be%2Ff%3Fg%23h%25");
  // The UTF-8 bytes are escaped one by one: ñ is C3 B1 and becomes %C3%B1.
  EXPECT_EQ(percent_encode("año"), "a%C3%B1o");
  // The length is given because a plain literal would end at the NUL. The 0xFF byte would show a
  // char that was sign-extended before being printed as hex.
  EXPECT_EQ(percent_encode(std::string("\0\xff", 2)), "%00%FF");
  EXPECT_EQ(percent_encode(""), "");
}

TEST(WithQuery, AppendsEncodedParametersInOrder) {
  struct Case { std::string url; std::string expected; };
  // The joining character depends on the address: '?' when it has no query, '&' after an existing
  // one, and nothing when it already ends in '?'.
  const Case cases[] = {
      {"https://c.test/pull", "https://c.test/pull?since=2025-01-01T00%3A00%3A00%2B00%3A00&q=a%26b"},
      {"https://c.test/pull?page=2", "https://c.test/pull?page=2&since=2025-01-01T00%3A00%3A00%2B00%3A00&q=a%26b"},
      {"https://c.test/pull?", "https://c.test/pull?since=2025-01-01T00%3A00%3A00%2B00%3A00&q=a%26b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(with_query(c.url, {{"since", "2025-01-01T00:00:00+00:00"}, {"q", "a&b"}}), c.expected);
  }
  EXPECT_EQ(with_query("https://c.test/x", {}), "https://c.test/x");
}

TEST(CheckRequestUrl, PlainHttpOnlyToLoopback) {
  // Loopback covers all of 127.x.x.x, localhost and ::1, with any port; scheme and host are
  // matched without regard to case.
  const char* allowed[] = {
      "https://app.merquelia.com/api/desktop-sync/v1/push",
      "https://10.0.0.1/x",  // https is checked by certificate, whatever the host
      "http://127.0.0.1:8080/api",
      "http://127.1.2.3/",
      "http://localhost:9/x",
      "http://LOCALHOST/x",
      "http://[::1]:8080/x",
      "HTTP://127.0.0.1/x",
  };
  for (const char* url : allowed) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(check_request_url(url).ok());
  }

  struct Case { const char* url; std::string error; };
  const Case refused[] = {
      {"http://app.merquelia.com/api", "Conexión sin cifrar rechazada: el servidor app.merquelia.com solo se puede usar con HTTPS."},
      {"http://10.0.0.1/x", "Conexión sin cifrar rechazada: el servidor 10.0.0.1 solo se puede usar con HTTPS."},
      {"http://128.0.0.1/x", "Conexión sin cifrar rechazada: el servidor 128.0.0.1 solo se puede usar con HTTPS."},
      {"http://127.0.0.1.nip.io/x", "Conexión sin cifrar rechazada: el servidor 127.0.0.1.nip.io solo se puede usar con HTTPS."},
      {"http://localhost.evil.test/x", "Conexión sin cifrar rechazada: el servidor localhost.evil.test solo se puede usar con HTTPS."},
      {"http://[::2]/x", "Conexión sin cifrar rechazada: el servidor ::2 solo se puede usar con HTTPS."},
      {"http://[::ffff:127.0.0.1]/x", "Conexión sin cifrar rechazada: el servidor ::ffff:127.0.0.1 solo se puede usar con HTTPS."},
      {"ftp://127.0.0.1/x", "Dirección de servidor no válida: ftp://127.0.0.1/x"},
      {"file:///etc/passwd", "Dirección de servidor no válida: file:///etc/passwd"},
      {"app.merquelia.com/api", "Dirección de servidor no válida: app.merquelia.com/api"},
      {"", "Dirección de servidor no válida: "},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.url);
    auto r = check_request_url(c.url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(SameOrigin, ComparesSchemeHostAndPort) {
  const std::string base = "https://app.merquelia.com/api/desktop-sync/v1";
  EXPECT_TRUE(same_origin(base, "https://app.merquelia.com/api/desktop-sync/v1/push?x=1"));
  // 443 is the default HTTPS port, so writing it out changes nothing.
  EXPECT_TRUE(same_origin(base, "https://APP.merquelia.com:443/other"));
  EXPECT_FALSE(same_origin(base, "http://app.merquelia.com/api"));
  EXPECT_FALSE(same_origin(base, "https://app.merquelia.com:8443/api"));
  EXPECT_FALSE(same_origin(base, "https://files.merquelia.com/api"));
  EXPECT_FALSE(same_origin(base, "https://app.merquelia.com.evil.test/api"));
  EXPECT_FALSE(same_origin(base, "not a url"));
  // An address that cannot be parsed has no origin, so two equal strings still do not match.
  EXPECT_FALSE(same_origin("", ""));
}

}  // namespace
}  // namespace mq::cloud
