#include "image/main/application.h"

namespace appfn::image {

errors::Error RunFunction(resourceio::ByteSource& input,
                          resourceio::ByteSink& output) {
  resourceio::ByteReadWriter rw{.Reader = &input,
                                .Writer = &output,
                                .OmitReaderAnnotations = true,
                                .KeepReaderAnnotations = true};
  appCRFilter filter{.rw = &rw};
  resourceio::Pipeline pipeline{
      .Inputs = {rw}, .Filters = {filter}, .Outputs = {rw}};
  try {
    return pipeline.Execute();
  } catch (const errors::Exception& e) {
    // parseAPI raises the settings decoder's error to stop the run at once.
    return e.error();
  }
}

}  // namespace appfn::image
