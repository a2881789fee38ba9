#include "cloud/data_url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq::cloud {
namespace {

TEST(ParseDataUrl, ReadsTypeAndBase64Payload) {
  struct Case { const char* label; std::string text; std::string type; std::string bytes; };
  const Case cases[] = {
      {"text/plain", "data:text/plain;base64,SG9sYQ==", "text/plain", "Hola"},
      {"bare base64 with blanks", "  SG9sYQ==\n", "application/octet-stream", "Hola"},
      {"no comma", "data:image/png;base64", "image/png", ""},
      {"padding dropped", "data:text/plain;base64,SG9sYQ", "text/plain", ""},
      {"type kept as written", "data: Image/PNG ;base64,SG9sYQ==", " Image/PNG ", "Hola"},
      {"no parameters", "data:image/gif,SG9sYQ==", "image/gif", "Hola"},
      {"empty type", "data:;base64,SG9sYQ==", "", "Hola"},
      {"blanks around payload", "data:text/plain;base64, SG9sYQ== ", "text/plain", "Hola"},
      {"upper-case scheme is not a data URL", "DATA:text/plain;base64,SG9sYQ==", "application/octet-stream", ""},
      {"too short for the scheme: bare base64", "data", "application/octet-stream", "u\xABZ"},
      {"percent text is not decoded", "data:text/plain,Hola%20", "text/plain", ""},
      {"empty", "", "application/octet-stream", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const DataUrl d = parse_data_url(c.text);
    EXPECT_EQ(d.mime_type, c.type);
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), c.bytes);
  }
}

}  // namespace
}  // namespace mq::cloud
