#include "oxu/toolkit/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace oxu::toolkit {
namespace {

struct EscapeCase {
  std::string text;
  std::string json;
};

TEST(JsonString, EscapesForJsonInsideHtml) {
  const EscapeCase cases[] = {
      {"examples/small.json", R"("examples/small.json")"},
      {"a \"b\" \\c", R"("a \"b\" \\c")"},
      {"line\nnext\ttab\x01", R"("line\nnext\ttab\u0001")"},
      // A name cannot close the page's script element or start markup.
      {"</script><b>&", R"("\u003c/script\u003e\u003cb\u003e\u0026")"},
      // UTF-8 passes; stray, truncated, overlong and surrogate bytes become U+FFFD.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"a\xff"
       "b\xc3",
       R"("a\ufffdb\ufffd")"},
      {"\xc0\xaf \xed\xa0\x80", R"("\ufffd\ufffd \ufffd\ufffd\ufffd")"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_string(c.text), c.json);
  }
}

}  // namespace
}  // namespace oxu::toolkit
