// yamltool events: the parser's event stream in the YAML test suite's
// notation, one event per line.
#include <cstdio>
#include <optional>
#include <string>

#include "modes.h"
#include "appfn/yamlengine/input.h"
#include "appfn/yamlengine/parser.h"

namespace appfn::yamltool {

int RunEvents(const std::string& input) {
  using yamlengine::internal::Event;
  using yamlengine::internal::EventKind;
  // An empty optional means the input is used as it stands. The storage is declared before the
  // parser, which is given a raw pointer to it, so it is destroyed after the parser.
  std::optional<std::string> utf8 = yamlengine::internal::ConvertUtf16(input);
  auto storage = yamlengine::Storage::Make(utf8 ? *utf8 : input);
  yamlengine::internal::Parser parser(storage->text(), storage.get());
  std::string out;
  Event event;
  for (;;) {
    // On a parse error the events gathered so far are still printed, ahead of the message and
    // status 1.
    if (!parser.Next(event)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      std::fprintf(stderr, "%s\n",
                   parser.error().Message(storage->text()).c_str());
      return 1;
    }
    out += yamlengine::internal::FormatEvent(event);
    out += '\n';
    // Tested after the append, so the stream end event is printed too.
    if (event.kind == EventKind::kStreamEnd) break;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace appfn::yamltool
