// Annotation keys that the resource stream layer puts on resources while
// they are in flight, and the ordering of resources by them.
//
// IndexAnnotationKey holds a resource's position in the input, in decimal
// from "0"; the byte reader sets it and the byte writer removes it unless
// asked to keep it. PathAnnotationKey names the file a resource belongs to;
// nothing in this system sets it, but SortNodes groups resources by it. Both
// keys share the configuration annotation domain fixed at build time.
//
// SortNodes orders a list of resources in place, stably: first by path
// annotation in byte order (resources without one first), then, within one
// path, resources without an index first and the others by the numeric
// value of their index. Equal index texts are equal without being parsed.
// An index that must be compared and is not a 64-bit decimal integer
// (optional sign, digits only, no blanks) fails the sort with
//
//   unable to parse <IndexAnnotationKey> <text> :<reason>
//
// where <reason> is `strconv.ParseInt: parsing "<text>": invalid syntax` or
// `strconv.ParseInt: parsing "<text>": value out of range` (<text> quoted,
// control characters and invalid UTF-8 escaped): the wording of Go's integer
// parser, which users of configuration functions already know and match
// on. After the first such failure every further
// comparison answers "not less", so the sort finishes and leaves the list
// only partly ordered. A resource whose metadata cannot be read counts as
// having no annotations.
#ifndef APPFN_RESOURCEIO_ANNOTATIONS_ANNOTATIONS_H_
#define APPFN_RESOURCEIO_ANNOTATIONS_ANNOTATIONS_H_

#include <string_view>
#include <vector>

#include "appfn/errors/errors.h"
#include "appfn/resourceio/annotations/domain.h"
#include "appfn/yaml/yaml.h"

namespace appfn::resourceio::annotations {

// The build-time domain of the two keys, e.g. "config.kubernetes.io".
inline constexpr std::string_view ConfigAnnotationDomain =
    APPFN_CONFIG_ANNOTATION_DOMAIN;
inline constexpr std::string_view IndexAnnotationKey =
    APPFN_CONFIG_ANNOTATION_DOMAIN "/index";
inline constexpr std::string_view PathAnnotationKey =
    APPFN_CONFIG_ANNOTATION_DOMAIN "/path";

// Orders nodes in place as described above; the error is traced.
errors::Error SortNodes(std::vector<yaml::RNodePtr>& nodes);

}  // namespace appfn::resourceio::annotations

#endif  // APPFN_RESOURCEIO_ANNOTATIONS_ANNOTATIONS_H_
