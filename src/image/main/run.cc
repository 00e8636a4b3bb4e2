#include "image/main/application.h"

namespace appfn::image {
namespace {

// The reader-writer as the pipeline's output that also hands the final list
// to the caller, before writing so that a failed write hands it over too.
struct KeepingOutput {
  resourceio::ByteReadWriter* rw;
  resourceio::ResourceNodeSlice* keep;

  errors::Error Write(const resourceio::ResourceNodeSlice& nodes) const {
    if (keep != nullptr) {
      *keep = nodes;
      if (rw->FunctionConfig) keep->push_back(rw->FunctionConfig);
    }
    return rw->Write(nodes);
  }
};

}  // namespace

errors::Error RunFunction(resourceio::ByteSource& input,
                          resourceio::ByteSink& output,
                          resourceio::ResourceNodeSlice* keep) {
  resourceio::ByteReadWriter rw{.Reader = &input,
                                .Writer = &output,
                                .OmitReaderAnnotations = true,
                                .KeepReaderAnnotations = true};
  appCRFilter filter{.rw = &rw};
  KeepingOutput sink{.rw = &rw, .keep = keep};
  resourceio::Pipeline pipeline{
      .Inputs = {rw}, .Filters = {filter}, .Outputs = {sink}};
  try {
    return pipeline.Execute();
  } catch (const errors::Exception& e) {
    // parseAPI raises the settings decoder's error to stop the run at once.
    return e.error();
  }
}

}  // namespace appfn::image
