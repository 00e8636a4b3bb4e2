/*
 * Fills printf-style formats and writes quoted text. FormatArguments translates the format into a
 * {fmt} spec and stores one Argument for each field it writes, then lets {fmt} do the filling.
 * {fmt} calls the formatter below for each field; for %q that formatter renders the value to a
 * string first and passes it through Quote.
 */
#include <fmt/args.h>
#include <fmt/core.h>
#include <fmt/format.h>

#include <iterator>

#include "appfn/platform/platform.h"

namespace appfn::platform {

namespace {

// An argument as {fmt} sees it. Its formatter reads "q" between the braces
// as our quoting, so that %q is a formatter like the others.
struct Argument {
  // Points into the caller's argument list, which must stay alive until vformat returns.
  const FormatArgument* arg;
};

}  // namespace
}  // namespace appfn::platform

template <>
struct fmt::formatter<appfn::platform::Argument> {
  bool quote = false;

  // Stops at the first character it does not take; {fmt} expects the closing brace there.
  constexpr auto parse(format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == 'q') {
      quote = true;
      ++it;
    }
    return it;
  }

  // A template because it writes both to {fmt}'s own output and, for %q, to a string.
  template <typename Out>
  static Out Write(const appfn::platform::FormatArgument& arg, Out out) {
    using Type = appfn::platform::FormatArgument::Type;
    switch (arg.type()) {
      case Type::kText:
        return fmt::format_to(out, "{}", arg.text());
      case Type::kChar:
        return fmt::format_to(out, "{}", arg.character());
      case Type::kBool:
        return fmt::format_to(out, "{}", arg.boolean());
      case Type::kSigned:
        return fmt::format_to(out, "{}", arg.signed_value());
      case Type::kUnsigned:
        return fmt::format_to(out, "{}", arg.unsigned_value());
    }
    return out;
  }

  auto format(const appfn::platform::Argument& a, format_context& ctx) const {
    if (!quote) return Write(*a.arg, ctx.out());
    // Quote needs the finished text, since it has to see multi-byte sequences whole.
    std::string text;
    Write(*a.arg, std::back_inserter(text));
    return fmt::format_to(ctx.out(), "{}", appfn::platform::Quote(text));
  }
};

namespace appfn::platform {

std::string FormatArguments(std::string_view format,
                            std::initializer_list<FormatArgument> args) {
  // The printf-style directives become {fmt} fields; everything else,
  // braces included, is literal text.
  std::string spec;
  spec.reserve(format.size() + 8);
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  store.reserve(args.size(), 0);
  const FormatArgument* next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A doubled brace is how {fmt} spells a literal one; a single brace would open or close a
    // field.
    if (c == '{' || c == '}') {
      spec.append(2, c);
      continue;
    }
    if (c != '%' || i + 1 == format.size()) {
      spec += c;
      continue;
    }
    char verb = format[i + 1];
    if (verb == '%') {
      spec += '%';
      ++i;
      continue;
    }
    // Only the percent sign is copied here. The next round reads the character after it as
    // ordinary text, so the brace in "%{" is still doubled.
    if (verb != 's' && verb != 'd' && verb != 'v' && verb != 'q') {
      spec += c;
      continue;
    }
    ++i;
    if (next == args.end()) {
      spec += '%';
      spec += verb;
      continue;
    }
    // Field and argument are added together, so the automatic numbering of the fields matches the
    // store.
    store.push_back(Argument{next++});
    spec += verb == 'q' ? "{:q}" : "{}";
  }
  return fmt::vformat(spec, store);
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
    // Overlong forms and surrogates land here too: the bytes C0 80 give 2.
    default:
      return static_cast<size_t>(Utf8Width(text[i]));
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    // Unsigned, so that byte 0xFF prints as \xff and not as a negative number.
    unsigned char c = text[i];
    size_t n = Utf8SequenceLength(text, i);
    if (n == 0) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
      // Moves on by one byte only, so the bytes after a fault are judged afresh: E2 82 41 becomes
      // \xe2\x82A.
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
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
