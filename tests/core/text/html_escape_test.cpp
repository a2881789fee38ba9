/*
 * Checks that html_escape takes its input as raw text: an entity already present is escaped once
 * more, while accented letters and the euro sign pass unchanged.
 */
#include "core/text/html_escape.hpp"

#include <gtest/gtest.h>

namespace mq::text {
namespace {

TEST(HtmlEscape, TheFiveMarkupCharactersOnly) {
  EXPECT_EQ(html_escape(R"(a & "b" <c> 'd')"), "a &amp; &quot;b&quot; &lt;c&gt; &#39;d&#39;");
  EXPECT_EQ(html_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(html_escape("Ñandú €"), "Ñandú €");
  EXPECT_EQ(html_escape(""), "");
}

}  // namespace
}  // namespace mq::text
