// Record decoding of an already parsed document, for callers inside the
// engine and its tests; Unmarshal in yamlengine.h is the public entry.
#ifndef APPFN_YAMLENGINE_DECODE_RECORD_H_
#define APPFN_YAMLENGINE_DECODE_RECORD_H_

#include "appfn/errors/errors.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {

// Decodes a document node (or a root node) into the record by the rules of
// Unmarshal. The nodes must carry their positions for the messages.
errors::Error DecodeRecord(const Node& document, const RecordSpec& record);

}  // namespace appfn::yamlengine

#endif  // APPFN_YAMLENGINE_DECODE_RECORD_H_
