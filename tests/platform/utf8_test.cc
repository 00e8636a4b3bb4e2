#include <gtest/gtest.h>

#include <string>

#include "appfn/platform/platform.h"

namespace appfn::platform {
namespace {

// The reader's messages, the writer's refusal of bad anchors and the quoting
// of messages all stand on this one decoder: every fault must be told apart,
// and the width must let a walk over bad bytes move on.
TEST(Utf8Test, DecodesAndNamesEachFault) {
  struct Case {
    std::string text;
    uint32_t code;
    int width;
    Utf8Fault fault;
  };
  const Case cases[] = {
      {"a", 'a', 1, Utf8Fault::kNone},
      {"\xC3\xA9", 0xE9, 2, Utf8Fault::kNone},
      {"\xE2\x82\xAC", 0x20AC, 3, Utf8Fault::kNone},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, Utf8Fault::kNone},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, Utf8Fault::kNone},
      {"\x80", 0, 1, Utf8Fault::kLeading},
      {"\xF8\x88\x80\x80\x80", 0, 1, Utf8Fault::kLeading},
      {"\xC3(", 0, 1, Utf8Fault::kTrailing},
      {"\xE2\x82(", 0, 1, Utf8Fault::kTrailing},
      {"\xE2(", 0, 1, Utf8Fault::kTrailing},  // cut short by a wrong byte
      {"\xE2\x82", 0, 1, Utf8Fault::kIncomplete},
      {"\xF0", 0, 1, Utf8Fault::kIncomplete},
      {"\xC0\x80", 0, 2, Utf8Fault::kOverlong},
      {"\xE0\x80\xAF", 0x2F, 3, Utf8Fault::kOverlong},
      {"\xF0\x8F\xBF\xBF", 0xFFFF, 4, Utf8Fault::kOverlong},
      {"\xED\xA0\x80", 0xD800, 3, Utf8Fault::kNotUnicode},
      {"\xF4\x90\x80\x80", 0x110000, 4, Utf8Fault::kNotUnicode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Quote(c.text));
    Utf8Char got = DecodeUtf8(c.text, 0);
    EXPECT_EQ(got.fault, c.fault);
    EXPECT_EQ(got.width, c.width);
    if (c.fault == Utf8Fault::kNone || c.fault == Utf8Fault::kOverlong ||
        c.fault == Utf8Fault::kNotUnicode) {
      EXPECT_EQ(got.code, c.code);
    }
    EXPECT_EQ(ValidUtf8(c.text), c.fault == Utf8Fault::kNone);
    EXPECT_EQ(ValidUtf8("abcdefghij" + c.text + "klmnopqrst"),
              c.fault == Utf8Fault::kNone);
  }
}

TEST(Utf8Test, QuoteShowsWellShapedSequencesAndEscapesOtherBytes) {
  EXPECT_EQ(Quote("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
  EXPECT_EQ(Quote("a\x80z"), "\"a\\x80z\"");
  EXPECT_EQ(Quote("\xE2\x82"), "\"\\xe2\\x82\"");
  // Of the right shape though no character: shown as written.
  EXPECT_EQ(Quote("\xC0\x80"), "\"\xC0\x80\"");
}

}  // namespace
}  // namespace appfn::platform
