// The announcement record on both decoding roads (the cloud's object, the
// cache's text, the positional form of 9 to 13 values) and the rule that
// keeps or drops its two links.
#include <gtest/gtest.h>

#include <string>

#include "announcement_cache/announcement.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

constexpr const char* kAnnouncementRevision = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";

std::string announcement_object(const std::string& extra) {
  return std::string(R"({"id":5,"revision":")") + kAnnouncementRevision +
         R"(","title":"Aviso","body":"Hola","action_label":"Ver","expires_on":"2026-06-01",)"
         R"("expires_at":"2026-06-01T05:00:00Z")" + extra + "}";
}

std::string announcement_values(const std::string& tail) {
  return std::string(R"([5,")") + kAnnouncementRevision +
         R"(","Aviso","Hola","Ver",null,null,"2026-06-01","2026-06-01T05:00:00Z")" + tail + "]";
}

TEST(AnnouncementRecord, DecodingOnBothRoads) {
  const auto roads = roads_of<announcement_cache::Announcement>();
  const RecordRoadCase cases[] = {
      {"the cloud's object", roads, announcement_object(""),
       R"("action_url":null,"image_url":null,"expires_on":"2026-06-01","expires_at":"2026-06-01T05:00:00Z",)"
       R"("image_data":null,"received_at":"","read":false,"active":false})"},
      {"a member added later is skipped", roads, announcement_object(R"(,"priority":{"level":[1]})"), R"({"id":5,)"},
      {"id 5.0", roads, announcement_object("").replace(6, 1, "5.0"),
       "error: invalid type: floating point `5.0`, expected i64"},
      {"id as a text", roads, announcement_object("").replace(6, 1, R"("5")"),
       R"(error: invalid type: string "5", expected i64)"},
      {"ids below 1 are read", roads, announcement_object("").replace(6, 1, "-3"), R"({"id":-3,)"},
      {"read null", roads, announcement_object(R"(,"read":null)"), "error: invalid type: null, expected a boolean"},
      {"received image data is read", roads, announcement_object(R"(,"image_data":"data:image/png;base64,AA==")"),
       R"("image_data":"data:image/png;base64,AA==")"},
      {"null received_at", roads, announcement_object(R"(,"received_at":null)"),
       "error: invalid type: null, expected a string"},
      {"a title left out", roads,
       std::string(R"({"id":5,"revision":"r","body":"b","action_label":"a","expires_on":"x","expires_at":"y"})"),
       "error: missing field `title`"},
      {"nine values", roads, announcement_values(""), R"("received_at":"","read":false,"active":false})"},
      {"thirteen values", roads, announcement_values(R"(,null,"2026-05-01T00:00:00Z",true,false)"),
       R"("received_at":"2026-05-01T00:00:00Z","read":true,"active":false})"},
      {"eight values", roads, announcement_values("").substr(0, announcement_values("").rfind(',')) + "]",
       "error: invalid length 8, expected struct Announcement with 13 elements"},
      // Refused on both roads, each in its own words.
      {"fourteen values", roads, announcement_values(R"(,null,"",false,false,1)"), "error: "},
      {"a text", roads, R"("aviso")", R"(error: invalid type: string "aviso", expected struct Announcement)"},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

TEST(AnnouncementRecord, LinksKeptOnlyWhenPlainWebAddresses) {
  struct Case {
    std::string link;
    bool kept;
  };
  const Case cases[] = {
      {"https://merquelia.ec/avisos/1?x=2#y", true},
      {"HTTP://merquelia.ec", true},
      {"https://merquelia.ec:8443/a", true},
      {"https://[::1]:8080/", true},
      {"https://ñandú.ec/ofertas", true},
      {"ftp://merquelia.ec/a", false},
      {"https://ana@merquelia.ec/", false},
      {"https://ana:clave@merquelia.ec/", false},
      {"https://merquelia.ec/a b", false},
      {"https://merquelia.ec/a\u00a0b", false},
      {"https://merquelia.ec/\u0085", false},
      {"https://merquelia.ec/\x7f", false},
      {"https://merquelia.ec/\t", false},
      {"https:///sin-host", false},
      {"https://:80/", false},
      {"https://merquelia.ec:8o/", false},
      {"merquelia.ec/avisos", false},
      {"javascript:alert(1)", false},
      {"https://merquelia.ec/\xff", false},
      {"https://merquelia.ec/" + std::string(2000 - 21, 'a'), true},
      {"https://merquelia.ec/" + std::string(2001 - 21, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(announcement_cache::acceptable_announcement_link(c.link), c.kept) << c.link.substr(0, 60);
  }
}

}  // namespace
}  // namespace mq::testing
