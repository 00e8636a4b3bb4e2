// Helpers shared by the node library's own source files; not part of the
// public contract (see yaml.h).
#ifndef APPFN_YAML_INTERNAL_H_
#define APPFN_YAML_INTERNAL_H_

#include <string_view>

#include "appfn/yaml/yaml.h"

namespace appfn::yaml::internal {

// text without the white space (ASCII and Unicode) at both ends.
std::string_view TrimSpace(std::string_view text);

// Turns the null node held by rn into an empty collection of `kind`
// (MappingNode or SequenceNode) in place, so that what is put into it shows.
// Comments stay; the line comment moves to the key that holds the node (see
// yaml.h). Does nothing for a node that is not null.
void MakeCollectionOfNull(const RNodePtr& rn, yamlengine::Kind kind);
// The same for the node itself, held under `key` (null when it stands under
// no key).
void MakeCollectionOfNull(yamlengine::Node& node, yamlengine::Node* key,
                          yamlengine::Kind kind);

// Makes `target` take node's content in place, as FieldSetter replaces a
// value: target keeps its comments when node brings none, and its anchor
// when node has none.
void ReplaceContent(const RNodePtr& target, const yamlengine::NodeRef& node);
void ReplaceContent(yamlengine::Node& old, const yamlengine::Node& node);

}  // namespace appfn::yaml::internal

#endif  // APPFN_YAML_INTERNAL_H_
