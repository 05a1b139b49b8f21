// Text written into reports comes from players and peers: whatever its bytes,
// the document stays valid UTF-8 JSON.
#include <gtest/gtest.h>

#include "engine/core/JsonWriter.h"

using moto::JsonWriter;

TEST(JsonWriter, QuotedTextIsAlwaysValidUtf8) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Rider", "\"Rider\""},
      {"a\"b\\c\n\x01", "\"a\\\"b\\\\c\\n\\u0001\""},
      {"Zoë \xE2\x80\xAE \xF0\x9F\x8F\x8D", "\"Zoë \xE2\x80\xAE \xF0\x9F\x8F\x8D\""},  // kept as they are
      {"\xFF", "\"" + bad + "\""},
      {"ab\xC3", "\"ab" + bad + "\""},                     // cut short at the end
      {"\xC3(", "\"" + bad + "(\""},                       // a lead byte without its continuation
      {"\xC0\xAF", "\"" + bad + bad + "\""},               // an overlong '/'
      {"\xED\xA0\x80", "\"" + bad + bad + bad + "\""},     // a surrogate
      {"\xF4\x90\x80\x80", "\"" + bad + bad + bad + bad + "\""},  // past U+10FFFF
      {"\x80x", "\"" + bad + "x\""},                       // a lone continuation byte
  };
  for (auto& c : cases) EXPECT_EQ(JsonWriter::quote(c.in), c.out) << c.in;
}
