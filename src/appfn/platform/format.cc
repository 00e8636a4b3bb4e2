#include <cstdio>

#include "appfn/platform/platform.h"

namespace appfn::platform {

std::string FormatTexts(std::string_view format,
                        const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next_arg = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char verb = format[i + 1];
    if (verb == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (verb != 's' && verb != 'd' && verb != 'v' && verb != 'q') {
      out += c;
      continue;
    }
    ++i;
    if (next_arg == args.size()) {
      out += '%';
      out += verb;
      continue;
    }
    const std::string& arg = args[next_arg++];
    out += verb == 'q' ? Quote(arg) : arg;
  }
  return out;
}

namespace {

// Length of the sequence at text[i] when its bytes have the shape of one,
// or 0: a message shows any such sequence as it is and escapes other bytes.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  switch (DecodeUtf8(text, i).fault) {
    case Utf8Fault::kLeading:
    case Utf8Fault::kTrailing:
    case Utf8Fault::kIncomplete:
      return 0;
    default:
      return static_cast<size_t>(Utf8Width(text[i]));
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    size_t n = Utf8SequenceLength(text, i);
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace appfn::platform
