// Helpers shared by the byte reader and the byte writer.
#ifndef APPFN_RESOURCEIO_BYTEIO_INTERNAL_H_
#define APPFN_RESOURCEIO_BYTEIO_INTERNAL_H_

#include <cstddef>
#include <string>

namespace appfn::resourceio::internal {

// The system's message for an errno value, first letter in lower case
// ("broken pipe"), as the tools around us print them.
std::string SystemMessage(int error_number);

// The size from which the byte writer hands a plain stream's finished
// documents to its sink (1 MiB). Tests make it tiny, to show that the bytes
// do not depend on where the output is cut; 0 restores the default.
size_t BatchBytes();
void SetBatchBytesForTesting(size_t bytes);

}  // namespace appfn::resourceio::internal

#endif  // APPFN_RESOURCEIO_BYTEIO_INTERNAL_H_
