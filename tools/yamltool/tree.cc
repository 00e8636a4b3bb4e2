// yamltool tree: every document's node tree as one JSON array, in the
// layout of the reference tool (two-space indentation, fixed key order).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "modes.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamltool {

namespace {

using yamlengine::Node;

constexpr int kMaxPrintDepth = 4999;

std::string_view KindName(yamlengine::Kind kind) {
  switch (kind) {
    case yamlengine::kDocumentNode:
      return "Document";
    case yamlengine::kSequenceNode:
      return "Sequence";
    case yamlengine::kMappingNode:
      return "Mapping";
    case yamlengine::kScalarNode:
      return "Scalar";
    case yamlengine::kAliasNode:
      return "Alias";
    default:
      return "";
  }
}

// A JSON string as Go's encoder writes it without HTML escaping.
void AppendJsonString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    int length = (c & 0xE0) == 0xC0   ? 2
                 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4
                                      : 0;
    bool valid = length > 0 && i + length <= text.size();
    uint32_t code = 0;
    if (valid) {
      code = c & (0x7F >> length);
      for (int k = 1; k < length; ++k) {
        unsigned char d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        code = (code << 6) | (d & 0x3F);
      }
      static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (valid && (code < kMin[length] || code > 0x10FFFF ||
                    (code >= 0xD800 && code <= 0xDFFF))) {
        valid = false;
      }
    }
    if (!valid) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (code == 0x2028 || code == 0x2029) {
      out += code == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(text.data() + i, length);
    }
    i += length;
  }
  out += '"';
}

void Indent(std::string& out, int depth) { out.append(2 * depth, ' '); }

void AppendField(std::string& out, int depth, std::string_view key,
                 std::string_view value) {
  Indent(out, depth);
  out += '"';
  out += key;
  out += "\": ";
  AppendJsonString(out, value);
  out += ",\n";
}

void AppendNumber(std::string& out, int depth, std::string_view key,
                  long value) {
  Indent(out, depth);
  out += '"';
  out += key;
  out += "\": ";
  out += std::to_string(value);
  out += ",\n";
}

// Depth of the deepest node below (and including) node, counted from 1.
int TreeDepth(const Node& root) {
  int deepest = 0;
  std::vector<std::pair<const Node*, int>> work{{&root, 1}};
  while (!work.empty()) {
    auto [node, depth] = work.back();
    work.pop_back();
    if (depth > deepest) deepest = depth;
    for (const auto& child : node->content())
      work.push_back({child.get(), depth + 1});
  }
  return deepest;
}

void AppendNode(std::string& out, const Node& node, int depth) {
  Indent(out, depth);
  out += "{\n";
  int d = depth + 1;
  AppendField(out, d, "kind", KindName(node.kind()));
  AppendNumber(out, d, "style", node.style());
  AppendField(out, d, "tag", node.tag());
  AppendField(out, d, "value", node.value());
  AppendField(out, d, "anchor", node.anchor());
  yamlengine::NodeRef target = node.alias();
  AppendField(out, d, "alias",
              node.kind() == yamlengine::kAliasNode && target
                  ? target->anchor()
                  : std::string_view());
  AppendField(out, d, "head", node.head_comment());
  AppendField(out, d, "line_comment", node.line_comment());
  AppendField(out, d, "foot", node.foot_comment());
  AppendNumber(out, d, "line", node.line());
  AppendNumber(out, d, "column", node.column());
  Indent(out, d);
  if (node.content().empty()) {
    out += "\"content\": []\n";
  } else {
    out += "\"content\": [\n";
    bool first = true;
    for (const auto& child : node.content()) {
      if (!first) out += ",\n";
      first = false;
      AppendNode(out, *child, d + 1);
    }
    out += '\n';
    Indent(out, d);
    out += "]\n";
  }
  Indent(out, depth);
  out += '}';
}

}  // namespace

int RunTree(const std::string& input) {
  yamlengine::Reader reader(input);
  std::vector<yamlengine::NodeRef> documents;
  errors::Error failure;
  for (;;) {
    auto [document, err] = reader.Next();
    if (err) {
      if (!(err == yamlengine::ErrEOF())) failure = err;
      break;
    }
    documents.push_back(document);
  }
  for (const auto& document : documents) {
    int depth = TreeDepth(*document);
    if (depth > kMaxPrintDepth) {
      std::fprintf(stderr,
                   "yamltool: node tree of depth %d is deeper than %d, too "
                   "deep to print as JSON\n",
                   depth, kMaxPrintDepth);
      return 4;
    }
  }
  std::string out;
  if (documents.empty()) {
    out = "[]\n";
  } else {
    out = "[\n";
    for (size_t i = 0; i < documents.size(); ++i) {
      if (i > 0) out += ",\n";
      AppendNode(out, *documents[i], 1);
    }
    out += "\n]\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (failure) {
    std::fprintf(stderr, "%s\n", failure.Message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace appfn::yamltool
