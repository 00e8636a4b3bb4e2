#include "appfn/resourceio/resourceio.h"

namespace appfn::resourceio {

errors::Error Pipeline::Execute() const {
  ResourceNodeSlice result;
  for (const ReaderRef& input : Inputs) {
    errors::Result<ResourceNodeSlice> read = input.Read();
    if (read.err) return errors::Wrap(read.err);
    // The first list is taken as it is, with the room it grew: a filter
    // that appends a resource then finds it there instead of copying every
    // handle into a list twice the size.
    if (result.empty()) {
      result = std::move(read.value);
      continue;
    }
    result.insert(result.end(), std::make_move_iterator(read.value.begin()),
                  std::make_move_iterator(read.value.end()));
  }
  // Nothing to work on is not a failure: a function given no resources
  // produces no output at all.
  if (result.empty()) return {};
  for (const FilterRef& filter : Filters) {
    errors::Result<ResourceNodeSlice> filtered =
        filter.Filter(std::move(result));
    if (filtered.err) return errors::Wrap(filtered.err);
    if (filtered.value.empty()) return {};
    result = std::move(filtered.value);
  }
  for (const WriterRef& output : Outputs) {
    if (errors::Error err = output.Write(result)) return errors::Wrap(err);
  }
  return {};
}

}  // namespace appfn::resourceio
