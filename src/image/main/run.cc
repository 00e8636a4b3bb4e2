#include <utility>

#include "image/main/application.h"

namespace appfn::image {

errors::Result<resourceio::ResourceNodeSlice> AddApplication(
    const yaml::RNodePtr& function_config,
    resourceio::ResourceNodeSlice items) {
  // The filter reads its settings from a reader-writer; this one holds
  // nothing but them.
  resourceio::ByteReadWriter settings{.FunctionConfig = function_config};
  return appCRFilter{.rw = &settings}.Filter(std::move(items));
}

errors::Error RunFunction(resourceio::ByteSource& input,
                          resourceio::ByteSink& output,
                          resourceio::ResourceNodeSlice* keep) {
  return resourceio::RunFunction(input, output, AddApplication, keep);
}

}  // namespace appfn::image
