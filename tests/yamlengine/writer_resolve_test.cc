// How plain scalars resolve: the table was learned from the reference
// reader, spelling by spelling.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

// A plain scalar's spelling and the short form of the tag it must resolve to.
struct ResolveCase {
  const char* text;
  const char* tag;
};

// Shared by the resolver test and the ParseCoreInt test, so a new row is checked by both. Unsigned
// decimals are integers up to 18446744073709551615 and signed ones within int64_t; beyond that
// they become floats, while hex past its range becomes a string. "0789" is a float because 8 and 9
// are no octal digits. Floats too large for a double are strings, yet the underflowing "1e-400"
// stays a float. A time after "T" needs a zone, one after a space takes none, and fractions stop
// at nine digits.
const ResolveCase kResolveCases[] = {
    {"", "!!null"},
    {"true", "!!bool"},
    {"False", "!!bool"},
    {"NULL", "!!null"},
    {".inf", "!!float"},
    {"-.Inf", "!!float"},
    {".NaN", "!!float"},
    {"12", "!!int"},
    {"0789", "!!float"},
    {"08", "!!float"},
    {"0777", "!!int"},
    {"0o17", "!!int"},
    {"0x_1F", "!!int"},
    {"1_000", "!!int"},
    {".5_5", "!!float"},
    {"._5", "!!str"},
    {"1e400", "!!str"},
    {".1e400", "!!str"},
    {"+9223372036854775808", "!!float"},
    {"9223372036854775808", "!!int"},
    {"18446744073709551616", "!!float"},
    {"-9223372036854775809", "!!float"},
    {"-9223372036854775808", "!!int"},
    {"2001-12-14  21:59:43", "!!timestamp"},
    {"2001-12-14 21:59:43,5", "!!timestamp"},
    {"2001-2-30", "!!str"},
    {"2001-1-1T1:2:3Z", "!!timestamp"},
    {"2001-01-01T01:02:03+24:00", "!!timestamp"},
    {"2001-01-01T01:02:03.5+01:00", "!!timestamp"},
    {"2001-01-01 01:02:03.5Z", "!!str"},
    {"+.5", "!!float"},
    {"-.5", "!!float"},
    {".", "!!str"},
    {"+.", "!!str"},
    {"1.", "!!float"},
    {"1.e5", "!!float"},
    {"0x", "!!str"},
    {"0b", "!!str"},
    {"-0b1", "!!int"},
    {"+0b1", "!!int"},
    {"-0o7", "!!int"},
    {"0O7", "!!int"},
    {"0X1F", "!!int"},
    {"0B1", "!!int"},
    {"1E5", "!!float"},
    {"Inf", "!!str"},
    {"TRUE", "!!bool"},
    {"tRUE", "!!str"},
    {"yes", "!!str"},
    {"~", "!!null"},
    {"Null", "!!null"},
    {"nULL", "!!str"},
    {"1_", "!!int"},
    {"_1", "!!str"},
    {"+_1", "!!int"},
    {"+", "!!str"},
    {"0.1_0", "!!float"},
    {"1:2", "!!str"},
    {"2001-1-1t01:02:03Z", "!!timestamp"},
    {"2001-01-01 01:02:03 +05:00", "!!str"},
    {"2001-01-01T01:02:03", "!!str"},
    {"2001-01-01T01:02:03+99:99", "!!timestamp"},
    {"2001-01-01T01:02:03+0100", "!!str"},
    {"2001-01-01T24:00:00Z", "!!str"},
    {"2001-01-01T01:60:00Z", "!!str"},
    {"2001-01-01T01:02:60Z", "!!str"},
    {"2001-13-01", "!!str"},
    {"2000-02-29", "!!timestamp"},
    {"1900-02-29", "!!str"},
    {"2001-01-01T01:02:03.Z", "!!str"},
    {"2001-01-01T01:02:03.123456789012Z", "!!str"},
    {"2001-01-01 1:2:3", "!!timestamp"},
    {"2001-01-01 01:02", "!!str"},
    {"2001-01-01T01:02:03z", "!!str"},
    {"2001-01-01T01:02:03 Z", "!!str"},
    {"02001-01-01", "!!str"},
    {"2001-001-01", "!!str"},
    {"2001-01-01T01:02:03,5Z", "!!timestamp"},
    {"2001-01-01 01:02:03.", "!!str"},
    {"2001-01-01T01:02:03+1:00", "!!str"},
    {"2001-01-01T01:02:03.5.5Z", "!!str"},
    {"2001-01-01T1:2Z", "!!str"},
    {"1e5_0", "!!float"},
    {"1_e5", "!!float"},
    {"0x1p3", "!!str"},
    {"+0x1F", "!!int"},
    {"-0789", "!!float"},
    {"0b102", "!!str"},
    {"0o8", "!!str"},
    {".e5", "!!str"},
    {"12e", "!!str"},
    {"1__2", "!!int"},
    {"0b-1", "!!int"},
    {"0o+7", "!!int"},
    {"-0o-7", "!!str"},
    {"0x-1", "!!str"},
    {"1e-400", "!!float"},
    {".5__5", "!!str"},
    {".5_e5", "!!str"},
    {".5e5_0", "!!float"},
    {"-.nan", "!!str"},
    {".iNf", "!!str"},
    {"<<", "!!merge"},
    {"-0", "!!int"},
    {"00", "!!int"},
    {"-00x1", "!!str"},
    {"1e5.", "!!str"},
    {"1.5e3.0", "!!str"},
    {"2001-01-01 01:02:03.1234567891", "!!str"},
    {"0001-01-01", "!!timestamp"},
    {"1.7976931348623157e308", "!!float"},
    {"1.7976931348623159e308", "!!str"},
    {"0xFFFFFFFFFFFFFFFF", "!!int"},
    {"0x10000000000000000", "!!str"},
    {"-0x8000000000000000", "!!int"},
    {"-0x8000000000000001", "!!str"},
    {"01777777777777777777777", "!!int"},
    {"2001-01-01T01:02:03.123456789Z", "!!timestamp"},
    {"2001-01-01 01:02:03.123456789", "!!timestamp"},
    {"1.0.0", "!!str"},
    {"v1", "!!str"},
    {"-1", "!!int"},
    {"+1", "!!int"},
    {"1-2", "!!str"},
    {"12:30", "!!str"},
    {"1e", "!!str"},
    {"-e5", "!!str"},
};

// The table decides, not the YAML 1.2 core schema alone: it also expects binary numbers,
// underscores in digits, timestamps and the merge key.
TEST(ResolvePlainTagTest, ResolvesLikeTheCoreSchema) {
  for (const ResolveCase& c : kResolveCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ResolvePlainTag(c.text), c.tag);
  }
}

TEST(ResolvePlainTagTest, HugeNumbersStayOutOfRange) {
  // 400 ones are about 1.1e399, past the largest double of about 1.8e308, so the text is neither
  // integer nor float.
  EXPECT_EQ(ResolvePlainTag(std::string(400, '1')), kStrTag);
  // 300 ones are about 1.1e299: far too large for 64 bits, but still within a double.
  EXPECT_EQ(ResolvePlainTag(std::string(300, '1')), kFloatTag);
  // A one and 18 zeros is 10^18, which has 19 digits and still fits int64_t, whose maximum is
  // about 9.22 * 10^18.
  EXPECT_EQ(ResolvePlainTag("1" + std::string(18, '0')), kIntTag);
}

// The decoders read integers with the resolver's own spellings: a text reads
// as an integer exactly when it resolves as one, and with the value the
// spelling means.
TEST(ParseCoreIntTest, ReadsExactlyWhatResolvesAsInt) {
  for (const ResolveCase& c : kResolveCases) {
    SCOPED_TRACE(c.text);
    // Accepted integers run from INT64_MIN to UINT64_MAX, a span no single 64-bit type holds,
    // hence the 128-bit result.
    __int128 value = 0;
    // Spellings of other numbers must be refused too: "1." and "0789" resolve as floats, so false
    // is expected. The string_view makes == compare characters, not addresses.
    EXPECT_EQ(ParseCoreInt(c.text, &value), std::string_view(c.tag) == kIntTag);
  }
  struct ValueCase {
    const char* text;
    // Wide enough for these rows; the one value above INT64_MAX is checked apart, after the loop.
    int64_t want;
  };
  // Covers each base, prefixes in either case, underscores, and a sign before or after the prefix.
  // A leading zero means octal, so "0777" is 7*64 + 7*8 + 7 = 511, and "0o17" is 8 + 7 = 15.
  // Underscores are skipped: "1__2" is 12.
  const ValueCase values[] = {
      {"12", 12},
      {"-0", 0},
      {"0777", 511},
      {"0o17", 15},
      {"0O7", 7},
      {"0x_1F", 31},
      {"+0x1F", 31},
      {"1__2", 12},
      {"0b-1", -1},
      {"-0b1", -1},
      {"0o+7", 7},
      {"-0x8000000000000000", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
  };
  for (const ValueCase& c : values) {
    SCOPED_TRACE(c.text);
    __int128 value = 0;
    // Fatal, so the first spelling that is refused ends the whole test and the rows after it do
    // not run.
    ASSERT_TRUE(ParseCoreInt(c.text, &value));
    // EXPECT_TRUE does not show the two numbers on failure, so the trace above is what identifies
    // the row.
    EXPECT_TRUE(value == c.want);
  }
  __int128 value = 0;
  ASSERT_TRUE(ParseCoreInt("0xFFFFFFFFFFFFFFFF", &value));
  // All 64 bits set must arrive as 2^64 - 1; a detour through int64_t would turn it into -1.
  EXPECT_TRUE(value == static_cast<__int128>(UINT64_MAX));
  // The underscore needs something before it: the table has "+_1" and "0x_1F" as integers, but
  // "_1" as a string.
  EXPECT_FALSE(ParseCoreInt("_1", &value));  // no integer, though "1" is
}

}  // namespace
}  // namespace appfn::yamlengine
