// add-application: reads resources on standard input, labels them with the
// application's name, appends the generated Application resource and writes
// the result on standard output, in the input's form. Takes no arguments.
// A failure prints its message and a line feed on standard error and exits
// with status 1.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "image/main/application.h"
#include "appfn/resourceio/resourceio.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

int Run() {
  appfn::resourceio::FdSource input(0, "/dev/stdin");
  appfn::resourceio::FdSink output(1, "/dev/stdout");
  // The nodes live until the process ends: taking a tree of millions of
  // nodes apart one free at a time costs more than a sixth of the run, and
  // the system takes the memory back at exit anyway. Held through a static
  // pointer, the memory stays reachable, so leak checkers do not report it.
  static auto* const kept = new appfn::resourceio::ResourceNodeSlice();
  if (appfn::errors::Error err =
          appfn::image::RunFunction(input, output, kept)) {
    return Fail(err.Message());
  }
  return 0;
}

}  // namespace

int main() {
  // A closed output pipe must be a write error, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return Run();
  } catch (const std::exception& e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}
