#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "appfn/resourceio/resourceio.h"

namespace appfn::resourceio {
namespace {

// The function as the pipeline's filter, given the settings the
// reader-writer found.
struct FunctionFilter {
  const ResourceFunction* fn;
  const ByteReadWriter* rw;

  errors::Result<ResourceNodeSlice> Filter(ResourceNodeSlice nodes) const {
    return (*fn)(rw->FunctionConfig, std::move(nodes));
  }
};

// The reader-writer as the pipeline's output that also hands the final list
// to the caller, once written, whether the writing failed or not. (The
// pipeline holds the nodes meanwhile: a copy of the list made before would
// only add to the peak.)
struct KeepingOutput {
  const ByteReadWriter* rw;
  ResourceNodeSlice* keep;

  errors::Error Write(const ResourceNodeSlice& nodes) const {
    errors::Error err = rw->Write(nodes);
    if (keep != nullptr) {
      *keep = nodes;
      if (rw->FunctionConfig) keep->push_back(rw->FunctionConfig);
    }
    return err;
  }
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace

errors::Error RunFunction(ByteSource& input, ByteSink& output,
                          const ResourceFunction& fn, ResourceNodeSlice* keep) {
  ByteReadWriter rw{.Reader = &input,
                    .Writer = &output,
                    .OmitReaderAnnotations = true,
                    .KeepReaderAnnotations = true};
  FunctionFilter filter{.fn = &fn, .rw = &rw};
  KeepingOutput sink{.rw = &rw, .keep = keep};
  Pipeline pipeline{.Inputs = {rw}, .Filters = {filter}, .Outputs = {sink}};
  try {
    return pipeline.Execute();
  } catch (const errors::Exception& e) {
    return e.error();
  }
}

int FunctionMain(const ResourceFunction& fn) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    FdSource input(0, "/dev/stdin");
    FdSink output(1, "/dev/stdout");
    // Held through a static pointer, the nodes stay reachable, so leak
    // checkers do not report them.
    static auto* const kept = new ResourceNodeSlice();
    if (errors::Error err = RunFunction(input, output, fn, kept)) {
      return Fail(err.Message());
    }
    return 0;
  } catch (const std::exception& e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}

errors::Error DecodeFunctionConfig(const yaml::RNodePtr& function_config,
                                   const yamlengine::RecordSpec& record) {
  // The node itself is decoded, not a text written from it, so that messages
  // name the lines of the input where the settings stand.
  if (!function_config || !function_config->Document()) return {};
  return yamlengine::Unmarshal(*function_config->Document(), record);
}

}  // namespace appfn::resourceio
