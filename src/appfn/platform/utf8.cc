/*
 * Checks a whole text for valid UTF-8, skipping ASCII by words and decoding the rest up to the
 * first fault.
 */
#include <cstring>

#include "appfn/platform/platform.h"

namespace appfn::platform {

bool ValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // ASCII runs eight bytes at a time.
    while (i + 8 <= text.size()) {
      uint64_t word;
      // Copied, since the position may be unaligned.
      std::memcpy(&word, text.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= text.size()) break;
    Utf8Char c = DecodeUtf8(text, i);
    if (c.fault != Utf8Fault::kNone) return false;
    i += c.width;
  }
  return true;
}

}  // namespace appfn::platform
