/*
 * Records the current call stack as raw return addresses and, as a separate step, turns such
 * addresses into text, one line per frame.
 */
#include <execinfo.h>

#include <cstdlib>

#include "appfn/platform/platform.h"

namespace appfn::platform {

std::vector<void*> CaptureStack(int skip, int max_frames) {
  // One frame more than asked for: CaptureStack itself.
  int wanted = max_frames + skip + 1;
  std::vector<void*> frames(static_cast<size_t>(wanted));
  int got = backtrace(frames.data(), wanted);
  // With skip 1 and max_frames 3, five frames are asked for and two dropped; a shallower stack
  // never drops more than it has.
  int drop = skip + 1 < got ? skip + 1 : got;
  frames.erase(frames.begin(), frames.begin() + drop);
  frames.resize(static_cast<size_t>(got - drop));
  return frames;
}

std::string DescribeStack(const std::vector<void*>& stack) {
  std::string out;
  if (stack.empty()) return out;
  char** symbols =
      backtrace_symbols(const_cast<void* const*>(stack.data()),
                        static_cast<int>(stack.size()));
  for (size_t i = 0; i < stack.size(); ++i) {
    out += symbols ? symbols[i] : "?";
    out += '\n';
  }
  // The strings share one allocated block, so a single free releases them all.
  std::free(symbols);
  return out;
}

}  // namespace appfn::platform
