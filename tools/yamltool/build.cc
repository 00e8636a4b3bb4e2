// build: reads node trees as JSON (the format `tree` prints; one node or an
// array of nodes) and writes them as roundtrip does. An alias refers to the
// last node with that anchor that came before it in the same document.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "appfn/yamlengine/yamlengine.h"
#include "json_text.h"
#include "modes.h"

namespace appfn::yamltool {
namespace {

namespace ye = appfn::yamlengine;

// Nesting beyond this is refused rather than risking the stack.
constexpr int kMaxDepth = 10000;

class TreeBuilder {
 public:
  // Builds one top-level node; on failure returns null and sets *error.
  ye::NodeRef Build(const Json& json, std::string* error) {
    anchors_.clear();
    return BuildNode(json, error, 0);
  }

 private:
  static std::string_view Text(const Json& json, std::string_view key) {
    auto it = json.find(key);
    return it != json.end() && it->is_string()
               ? std::string_view(it->get_ref<const std::string&>())
               : std::string_view();
  }

  static bool KindOf(std::string_view name, ye::Kind* kind) {
    if (name == "Document")
      *kind = ye::kDocumentNode;
    else if (name == "Mapping")
      *kind = ye::kMappingNode;
    else if (name == "Sequence")
      *kind = ye::kSequenceNode;
    else if (name == "Scalar")
      *kind = ye::kScalarNode;
    else if (name == "Alias")
      *kind = ye::kAliasNode;
    else
      return false;
    return true;
  }

  ye::NodeRef BuildNode(const Json& json, std::string* error, int depth) {
    if (depth > kMaxDepth) {
      *error = "nesting too deep";
      return nullptr;
    }
    if (!json.is_object()) {
      *error = "a node must be a JSON object";
      return nullptr;
    }
    ye::Kind kind = ye::kNoKind;
    if (!KindOf(Text(json, "kind"), &kind)) {
      *error = "unknown node kind \"" + std::string(Text(json, "kind")) + "\"";
      return nullptr;
    }
    ye::NodeRef node = ye::Node::New(kind);
    if (auto style = json.find("style"); style != json.end()) {
      if (!style->is_number()) {
        *error = "style must be a number";
        return nullptr;
      }
      node->set_style(static_cast<ye::Style>(style->get<double>()));
    }
    node->set_tag(Text(json, "tag"));
    node->set_value(Text(json, "value"));
    node->set_head_comment(Text(json, "head"));
    node->set_line_comment(Text(json, "line_comment"));
    node->set_foot_comment(Text(json, "foot"));
    if (kind == ye::kAliasNode) {
      std::string name(Text(json, "alias"));
      auto it = anchors_.find(name);
      if (it == anchors_.end()) {
        *error = "alias \"" + name + "\" refers to no anchor before it";
        return nullptr;
      }
      node->set_alias(it->second);
      if (node->value().empty()) node->set_value(name);
    } else {
      std::string_view anchor = Text(json, "anchor");
      node->set_anchor(anchor);
      if (!anchor.empty()) {
        anchors_[std::string(anchor)] = node;
        anchored_.push_back(node);
      }
    }
    if (auto content = json.find("content");
        content != json.end() && content->is_array()) {
      for (const Json& child : *content) {
        ye::NodeRef built = BuildNode(child, error, depth + 1);
        if (!built) return nullptr;
        node->content().push_back(std::move(built));
      }
    }
    return node;
  }

  std::unordered_map<std::string, ye::NodeRef> anchors_;
  // Every anchored node, also those whose name was taken again later.
  std::vector<ye::NodeRef> anchored_;
};

}  // namespace

int RunBuild(const std::string& input) {
  Json json;
  try {
    json = Json::parse(input);
  } catch (const Json::parse_error& e) {
    std::fprintf(stderr, "yamltool: build: %s\n", e.what());
    return 2;
  }
  std::string error;
  // The builder keeps the anchored nodes alive until after the trees are
  // released, so aliases never outlive what they refer to.
  TreeBuilder builder;
  std::vector<ye::NodeRef> roots;
  const bool many = json.is_array();
  size_t count = many ? json.size() : 1;
  for (size_t i = 0; i < count; ++i) {
    ye::NodeRef node = builder.Build(many ? json[i] : json, &error);
    if (!node) {
      std::fprintf(stderr, "yamltool: build: %s\n", error.c_str());
      return 2;
    }
    roots.push_back(std::move(node));
  }
  std::string out;
  errors::Error failure;
  {
    ye::Writer writer(&out);
    for (const ye::NodeRef& root : roots) {
      failure = writer.Write(*root);
      if (failure) break;
    }
    writer.Close();
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  if (failure) {
    std::fprintf(stderr, "%s\n", failure.Message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace appfn::yamltool
