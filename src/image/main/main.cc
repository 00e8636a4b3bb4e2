// add-application: reads resources on standard input, labels them with the
// application's name, appends the generated Application resource and writes
// the result on standard output, in the input's form. A failure prints its
// message and a line feed on standard error and exits with status 1.
//
// The command line asks for nothing but help (--help, -h) or the version
// (--version); configuration tools may pass arguments of their own, so any
// other argument is ignored and the function runs as without it.

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "appfn/platform/platform.h"
#include "appfn/resourceio/resourceio.h"
#include "image/main/application.h"

namespace {

enum class Command { kRun, kHelp, kVersion };

// The first of --help, -h and --version decides; nothing else counts.
Command ParseArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") return Command::kHelp;
    if (argument == "--version") return Command::kVersion;
  }
  return Command::kRun;
}

constexpr std::string_view kUsage =
    R"(Usage: add-application [--help | --version] < input > output

Reads YAML resources on standard input: a stream of documents, or one
ResourceList (or List) with items and functionConfig. Sets the label
%s on every resource, appends a generated Application
(%s) that selects them, and writes the result on standard output
in the form the input came in.

Settings, from the functionConfig of a ResourceList:
  spec.name       the application's name (label value, Application name)
  spec.namespace  the Application's namespace
  spec.managedBy  the value of its %s annotation
Without a spec entry the same keys are read from data (a ConfigMap, as
key=value settings arrive from a command line). A plain stream has no
settings: every value is empty.

Exit status: 0 on success, standard error empty; 1 on failure, with one
message on standard error (nothing is written for a bad input).

Options (any other argument is ignored):
  -h, --help  print this help and exit
  --version   print the version and exit

Documentation: README.md in the add-application source tree.
)";

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

// Writes text on standard output; a failed write is a failure like any
// other, never exit status 0.
int Print(const std::string& text) {
  appfn::resourceio::FdSink output(1, "/dev/stdout");
  if (appfn::errors::Error err = output.Write(text)) return Fail(err.Message());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed output pipe must be a write error, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    switch (ParseArguments(argc, argv)) {
      case Command::kHelp:
        return Print(
            appfn::platform::Format(kUsage, appfn::image::NameLabelKey,
                                    appfn::image::ApplicationAPIGroup,
                                    appfn::image::ManagedByAnnotationKey));
      case Command::kVersion:
        return Print(std::string("add-application ") + APPFN_VERSION + "\n");
      case Command::kRun:
        break;
    }
    return appfn::resourceio::FunctionMain(appfn::image::AddApplication);
  } catch (const std::exception& e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}
