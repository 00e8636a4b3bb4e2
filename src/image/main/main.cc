// add-application: reads resources on standard input, labels them with the
// application's name, appends the generated Application resource and writes
// the result on standard output, in the input's form. Takes no arguments.
// A failure prints its message and a line feed on standard error and exits
// with status 1.
#include "appfn/resourceio/resourceio.h"
#include "image/main/application.h"

int main() {
  return appfn::resourceio::FunctionMain(appfn::image::AddApplication);
}
