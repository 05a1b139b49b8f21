/*
 * Checks that values written by ByteWriter come back unchanged through ByteReader, that malformed
 * bytes turn into a lasting error instead of a bad value, and that colour text is parsed strictly.
 * Reads must follow the order of the writes, and ok() with atEnd() confirms that nothing failed or
 * was left over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/ByteReader.h"
#include "engine/core/ByteWriter.h"
#include "engine/core/ColorText.h"

using namespace moto;

TEST(ByteStream, IntegersRoundTripInTheFewestBytes) {
  struct Case {
    int64_t v;
    // Zigzag maps 63 to 126 and -64 to 127, which fit in 7 bits; 64 becomes 128 and needs a second
    // byte. The extremes use all 64 bits, hence 10 bytes.
    size_t bytes;  // zigzag varint size
  } cases[] = {{0, 1}, {-1, 1}, {63, 1}, {-64, 1}, {64, 2}, {1 << 19, 3}, {1 << 20, 4},
               {std::numeric_limits<int64_t>::max(), 10}, {std::numeric_limits<int64_t>::min(), 10}};
  for (auto& c : cases) {
    ByteWriter w;
    w.varI(c.v);
    EXPECT_EQ(w.size(), c.bytes) << c.v;
    ByteReader r(w.data());
    EXPECT_EQ(r.varI(), c.v);
    EXPECT_TRUE(r.ok() && r.atEnd()) << c.v;
  }
  ByteWriter w;
  w.varU(~0ull);
  w.f32(-0.5f);
  w.f32(INFINITY);
  w.text("héllo");
  w.boolean(true);
  ByteReader r(w.data());
  EXPECT_EQ(r.varU(), ~0ull);
  EXPECT_EQ(r.f32(), -0.5f);
  EXPECT_EQ(r.f32(), INFINITY);
  EXPECT_EQ(r.text(), "héllo");
  EXPECT_TRUE(r.boolean());
  EXPECT_TRUE(r.ok() && r.atEnd());
}

TEST(ByteStream, BadDataSticksAsAnErrorAndReadsStayInside) {
  const std::vector<uint8_t> overlong(11, 0x80);           // a varint that never ends
  // Nine bytes carry 63 bits, so the tenth may add only one more: 0x01 would fit, 0x02 overflows.
  const std::vector<uint8_t> tenthTooBig = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02};
  const std::vector<uint8_t> textPastEnd = {0x05, 'a', 'b'};  // says 5 bytes, has 2
  const std::vector<uint8_t> badBool = {0x02};
  struct Case {
    const std::vector<uint8_t>* data;
    int what;  // 0 varU, 1 text, 2 bool
    const char* error;
  } cases[] = {{&overlong, 0, "malformed"}, {&tenthTooBig, 0, "malformed"}, {&textPastEnd, 1, "truncated"},
               {&badBool, 2, "bool"}};
  for (auto& c : cases) {
    ByteReader r(*c.data);
    if (c.what == 0) {
      EXPECT_EQ(r.varU(), 0u);
    } else if (c.what == 1) {
      EXPECT_EQ(r.text(), "");
    } else {
      EXPECT_FALSE(r.boolean());
    }
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    // Sticky: later reads give nothing and keep the first error.
    std::string first = r.error();
    // Since errors stick, a caller can read a whole record and check ok() once at the end.
    EXPECT_EQ(r.f32(), 0.0f);
    EXPECT_EQ(r.u8(), 0);
    EXPECT_EQ(r.error(), first);
  }
  ByteWriter w;
  w.text(std::string(100, 'x'));
  ByteReader r(w.data());
  // The text is well formed; it fails only because it exceeds the caller's limit of 10.
  EXPECT_EQ(r.text(10), "");
  EXPECT_NE(r.error().find("longer than"), std::string::npos);
}

TEST(ColorText, OneParserForEveryHexColour) {
  auto c = parseHexColor("#FF800040");
  ASSERT_TRUE(c);
  EXPECT_FLOAT_EQ(c->r, 1.0f);
  EXPECT_FLOAT_EQ(c->g, 128 / 255.0f);
  EXPECT_FLOAT_EQ(c->a, 64 / 255.0f);
  EXPECT_FLOAT_EQ(parseHexColor("#0a0B0c")->b, 12 / 255.0f);
  EXPECT_EQ(parseHexColor("#0a0B0c")->a, 1.0f);
  // Signs and spaces are listed because number parsers such as strtol would accept them.
  for (const char* bad : {"#1g2g3g", "#12345", "123456", "#12345678a", "#-12345", "# 12345", ""})
    EXPECT_FALSE(parseHexColor(bad)) << bad;
  EXPECT_EQ(formatHexColor(*parseHexColor("#12abef80")), "#12abef80");
}
