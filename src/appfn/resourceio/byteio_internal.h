// Helpers shared by the byte reader and the byte writer.
#ifndef APPFN_RESOURCEIO_BYTEIO_INTERNAL_H_
#define APPFN_RESOURCEIO_BYTEIO_INTERNAL_H_

#include <string>

namespace appfn::resourceio::internal {

// The system's message for an errno value, first letter in lower case
// ("broken pipe"), as the tools around us print them.
std::string SystemMessage(int error_number);

}  // namespace appfn::resourceio::internal

#endif  // APPFN_RESOURCEIO_BYTEIO_INTERNAL_H_
