// Resource type identity: API group, version and kind, and the splitting of
// `apiVersion` texts into group and version.
//
// All fields are texts; the empty text means none, and the core API group is
// the empty group. Records are plain values, equal when every field is equal
// byte for byte. Nothing is trimmed, validated or case-folded.
#ifndef APPFN_SCHEMA_SCHEMA_H_
#define APPFN_SCHEMA_SCHEMA_H_

#include <string>
#include <string_view>

#include "appfn/errors/errors.h"

namespace appfn::schema {

struct GroupVersion {
  std::string Group;
  std::string Version;
  friend bool operator==(const GroupVersion&, const GroupVersion&) = default;
};

struct GroupVersionKind {
  std::string Group;
  std::string Version;
  std::string Kind;
  friend bool operator==(const GroupVersionKind&,
                         const GroupVersionKind&) = default;
};

// Serialised with the keys `group` and `kind`.
struct GroupKind {
  std::string Group;
  std::string Kind;
  friend bool operator==(const GroupKind&, const GroupKind&) = default;
};

// Splits an apiVersion text at its slash: no slash gives the whole text as
// the version; one slash gives group and version (either may be empty); the
// empty text and a lone slash give an empty result. Two or more slashes fail
// with "unexpected GroupVersion string: <text>" and an empty result.
errors::Result<GroupVersion> ParseGroupVersion(std::string_view gv);

// The type identity of a resource. Never fails: an apiVersion that does not
// parse gives an empty group and version with the given kind.
GroupVersionKind FromAPIVersionAndKind(std::string_view api_version,
                                       std::string_view kind);

}  // namespace appfn::schema

#endif  // APPFN_SCHEMA_SCHEMA_H_
