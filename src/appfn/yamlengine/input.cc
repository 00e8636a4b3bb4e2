#include "appfn/yamlengine/input.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "appfn/platform/platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine::internal {

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

namespace {

// Bytes that are printable ASCII (or tab, line feed, carriage return):
// the fast path of the check.
constexpr std::array<bool, 256> PlainAsciiTable() {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x7F; ++c) table[c] = true;
  table['\t'] = table['\n'] = table['\r'] = true;
  return table;
}
constexpr std::array<bool, 256> kPlainAscii = PlainAsciiTable();

bool Printable(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0x7E) ||
         c == 0x85 || (c >= 0xA0 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

#if defined(__SSE2__)
// The length of the prefix of p[0, n) made of printable ASCII, tabs and line
// breaks, sixteen bytes at a time and four such blocks a round while they
// all pass. Line breaks pass too, so that the check does not stop at the
// end of every line.
size_t PlainAsciiPrefix(const unsigned char* p, size_t n) {
  const __m128i space_minus_one = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  // All ones in the bytes that pass.
  auto passing = [&](const unsigned char* at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Signed compares: bytes with the high bit set are negative and fail.
    __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, space_minus_one),
                                      _mm_cmplt_epi8(v, del));
    __m128i breaks =
        _mm_or_si128(_mm_cmpeq_epi8(v, tab),
                     _mm_or_si128(_mm_cmpeq_epi8(v, line_feed),
                                  _mm_cmpeq_epi8(v, carriage_return)));
    return _mm_or_si128(printable, breaks);
  };
  // Fewer steps for the common bytes, printable ASCII and line breaks: one
  // added to each, every other byte lands below 0x21 as a signed byte
  // (0x7F and the high ones wrap to negative, 0xFF to zero), so one compare
  // takes them all. A tab fails here and passes the exact test below.
  const __m128i one = _mm_set1_epi8(1);
  const __m128i bound = _mm_set1_epi8(0x21);
  const __m128i line_feed_up = _mm_set1_epi8('\n' + 1);
  const __m128i carriage_return_up = _mm_set1_epi8('\r' + 1);
  auto failing = [&](const unsigned char* at) {
    __m128i v = _mm_add_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), one);
    __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(v, line_feed_up),
                                  _mm_cmpeq_epi8(v, carriage_return_up));
    return _mm_andnot_si128(breaks, _mm_cmplt_epi8(v, bound));
  };
  size_t i = 0;
  // Sixty-four bytes a round while all pass, which is almost always: one
  // test and one branch for four blocks. A round that fails is looked at
  // again block by block with the exact test, and the rounds go on.
  while (i + 64 <= n) {
    __m128i any =
        _mm_or_si128(_mm_or_si128(failing(p + i), failing(p + i + 16)),
                     _mm_or_si128(failing(p + i + 32), failing(p + i + 48)));
    if (_mm_movemask_epi8(any) == 0) {
      i += 64;
      continue;
    }
    for (size_t end = i + 64; i < end; i += 16) {
      int ok = _mm_movemask_epi8(passing(p + i));
      if (ok != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~ok));
    }
  }
  for (; i + 16 <= n; i += 16) {
    int ok = _mm_movemask_epi8(passing(p + i));
    if (ok != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~ok));
  }
  return i;
}
#else
size_t PlainAsciiPrefix(const unsigned char*, size_t) { return 0; }
#endif

}  // namespace

std::optional<std::string> ConvertUtf16(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  unsigned char b0 = static_cast<unsigned char>(text[0]);
  unsigned char b1 = static_cast<unsigned char>(text[1]);
  bool little = b0 == 0xFF && b1 == 0xFE;
  bool big = b0 == 0xFE && b1 == 0xFF;
  if (!little && !big) return std::nullopt;
  std::string out = "\xEF\xBB\xBF";
  out.reserve(text.size() * 3 / 2);
  auto unit = [&](size_t i) -> uint32_t {
    unsigned char lo = static_cast<unsigned char>(text[i + (little ? 0 : 1)]);
    unsigned char hi = static_cast<unsigned char>(text[i + (little ? 1 : 0)]);
    return static_cast<uint32_t>(hi) << 8 | lo;
  };
  size_t i = 2;
  while (i + 1 < text.size()) {
    uint32_t code = unit(i);
    i += 2;
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
      uint32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // Unpaired surrogates become a character the check refuses.
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFF;
    AppendUtf8(out, code);
  }
  return out;
}

namespace {

// CheckInput, leaving i at the byte at fault (or at the end).
std::string_view CheckFrom(std::string_view text, size_t& i) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  while (i < n) {
    i += PlainAsciiPrefix(p + i, n - i);
    // Eight printable ASCII bytes at a time: no high bit, none below 0x20,
    // none equal to 0x7F.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      constexpr uint64_t kOnes = 0x0101010101010101ULL;
      constexpr uint64_t kHigh = 0x8080808080808080ULL;
      uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
      uint64_t x = w ^ (kOnes * 0x7F);
      uint64_t del = (x - kOnes) & ~x & kHigh;
      if ((w & kHigh) | below_space | del) break;
      i += 8;
    }
    if (i >= n) break;
    // The word that stopped the fast loop, byte by byte, so that one line
    // break costs one pass and not eight.
    size_t word_end = std::min(i + 8, n);
    while (i < word_end && kPlainAscii[p[i]]) ++i;
    if (i >= word_end) continue;
    unsigned char c = p[i];
    if (c < 0x80) return "control characters are not allowed";
    platform::Utf8Char decoded = platform::DecodeUtf8(text, i);
    switch (decoded.fault) {
      case platform::Utf8Fault::kNone:
        break;
      case platform::Utf8Fault::kLeading:
        return "invalid leading UTF-8 octet";
      case platform::Utf8Fault::kTrailing:
        return "invalid trailing UTF-8 octet";
      case platform::Utf8Fault::kIncomplete:
        return "incomplete UTF-8 octet sequence";
      case platform::Utf8Fault::kOverlong:
        return "invalid length of a UTF-8 sequence";
      case platform::Utf8Fault::kNotUnicode:
        return "invalid Unicode character";
    }
    if (!Printable(decoded.code)) return "control characters are not allowed";
    i += decoded.width;
  }
  return {};
}

}  // namespace

std::string_view CheckInput(std::string_view text, size_t* at) {
  size_t i = 0;
  std::string_view problem = CheckFrom(text, i);
  if (at != nullptr) *at = i;
  return problem;
}

int CountLineBreaks(std::string_view text) {
  int breaks = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' ||
        (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++breaks;
    }
  }
  return breaks;
}

}  // namespace appfn::yamlengine::internal

namespace appfn::yamlengine {

errors::Error InputCheck::Check(std::string_view text) {
  if (utf16_) return {};
  if (checked_ == 0) {
    // The byte order marks of UTF-16, or what may still become one.
    auto mark_byte = [&](size_t i) {
      return static_cast<unsigned char>(text[i]) == 0xFF ||
             static_cast<unsigned char>(text[i]) == 0xFE;
    };
    if (!text.empty() && mark_byte(0)) {
      if (text.size() < 2) return {};
      if (mark_byte(1) && text[0] != text[1]) {
        utf16_ = true;
        return {};
      }
    }
  }
  // Up to the start of a character the end of the text may have cut.
  size_t end = text.size();
  for (size_t back = 1; back <= 3 && back <= end - checked_; ++back) {
    unsigned char c = static_cast<unsigned char>(text[end - back]);
    if ((c & 0xC0) == 0x80) continue;
    int width = (c & 0xE0) == 0xC0   ? 2
                : (c & 0xF0) == 0xE0 ? 3
                : (c & 0xF8) == 0xF0 ? 4
                                     : 1;
    if (static_cast<size_t>(width) > back) end -= back;
    break;
  }
  size_t at = 0;
  std::string_view problem =
      internal::CheckInput(text.substr(checked_, end - checked_), &at);
  if (!problem.empty()) {
    int line = 1 + internal::CountLineBreaks(text.substr(0, checked_ + at));
    return errors::New("yaml: line " + std::to_string(line) + ": " +
                       std::string(problem));
  }
  checked_ = end;
  return {};
}

}  // namespace appfn::yamlengine
