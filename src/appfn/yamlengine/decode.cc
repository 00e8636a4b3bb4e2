// Record decoding: the first document of a text, read into a table of
// fields by key.
//
// The walk visits only the places where a record field can be: the fields
// of the top record and of its nested records. Everything else in the
// document is skipped without being looked at, so the work is linear in the
// size of the mappings on that path however the document uses aliases, and
// the recursion is as deep as the record table, never deeper.
//
// Messages keep the long-standing "yaml: unmarshal errors:" form, one line
// per problem, because users and tools already match on it.
#include <string>
#include <vector>

#include "appfn/platform/platform.h"
#include "appfn/yamlengine/decode_record.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

// A record table deeper than this is a programming mistake, not input.
constexpr int kMaxRecordDepth = 64;
// Values longer than this are shortened in messages.
constexpr size_t kMaxQuotedValue = 10;
constexpr size_t kShortenedValue = 7;

class RecordDecoder {
 public:
  errors::Error Decode(const Node& document, const RecordSpec& record) {
    const Node* root = &document;
    if (root->kind() == kDocumentNode) {
      if (root->content().empty()) return {};
      root = root->content().front().get();
    }
    DecodeRecordValue(*root, record.type_name, record.fields, 0);
    if (aliases_.spent()) return AliasFollower::ExcessiveAliasing();
    return errors_.Error();
  }

 private:
  // The node an alias stands for; null for a dangling alias or when the
  // alias budget is spent.
  const Node* Resolve(const Node& node) {
    if (node.kind() != kAliasNode) return &node;
    return aliases_.Target(node).get();  // kept alive by the document
  }

  void DecodeValue(const Node& value, const RecordField& field, int depth) {
    const Node* node = Resolve(value);
    if (node == nullptr || EffectiveTag(*node) == kNullTag) return;
    if (field.text != nullptr) {
      if (node->kind() == kScalarNode) {
        field.text->assign(node->value());
      } else {
        errors_.TypeError(*node, "string");
      }
      return;
    }
    DecodeRecordValue(*node, field.type_name, field.fields, depth + 1);
  }

  void DecodeRecordValue(const Node& value, std::string_view type_name,
                         const std::vector<RecordField>& fields, int depth) {
    if (depth > kMaxRecordDepth) return;
    const Node* node = Resolve(value);
    if (node == nullptr || EffectiveTag(*node) == kNullTag) return;
    if (node->kind() != kMappingNode) {
      errors_.TypeError(*node, type_name);
      return;
    }
    DecodeMapping(*node, fields, depth);
  }

  struct Entry {
    const RecordField* field;
    const Node* key;
    const Node* value;
  };

  // The entries whose key is one of the record's keys, in document order.
  // Other keys (unknown texts, collections, aliases, the merge key) match
  // no field and are skipped.
  static std::vector<Entry> RecordEntries(
      const Node& mapping, const std::vector<RecordField>& fields) {
    std::vector<Entry> entries;
    const NodeList& content = mapping.content();
    for (size_t i = 0; i + 1 < content.size(); i += 2) {
      const Node& key = *content[i];
      if (key.kind() != kScalarNode) continue;
      for (const RecordField& field : fields) {
        if (key.value() == field.key) {
          entries.push_back({&field, &key, content[i + 1].get()});
          break;
        }
      }
    }
    return entries;
  }

  // Reports every pair of entries with the same key, earlier entry first.
  bool ReportRepeatedKeys(const std::vector<Entry>& entries) {
    bool repeated = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      for (size_t j = i + 1; j < entries.size(); ++j) {
        if (entries[j].field != entries[i].field) continue;
        repeated = true;
        if (errors_.full()) return true;
        errors_.RepeatedKey(*entries[j].key, *entries[i].key);
      }
    }
    return repeated;
  }

  void DecodeMapping(const Node& mapping,
                     const std::vector<RecordField>& fields, int depth) {
    std::vector<Entry> entries = RecordEntries(mapping, fields);
    // A mapping with a repeated record key is not decoded at all: which of
    // the values was meant is unknowable.
    if (ReportRepeatedKeys(entries)) return;
    for (const Entry& entry : entries) {
      DecodeValue(*entry.value, *entry.field, depth);
    }
  }

  UnmarshalErrors errors_;
  AliasFollower aliases_;
};

}  // namespace

std::string_view EffectiveTag(const Node& node) {
  // The non-specific tag "!" makes a scalar text, whatever it looks like.
  if (node.tag() == "!" && node.kind() == kScalarNode) return kStrTag;
  if (!node.tag().empty() && node.tag() != "!") return node.tag();
  switch (node.kind()) {
    case kMappingNode:
      return kMapTag;
    case kSequenceNode:
      return kSeqTag;
    case kScalarNode:
      if (node.style() & (kDoubleQuotedStyle | kSingleQuotedStyle |
                          kLiteralStyle | kFoldedStyle)) {
        return kStrTag;
      }
      return ResolvePlainTag(node.value());
    default:
      return {};
  }
}

NodeRef AliasFollower::Target(const Node& alias) {
  NodeRef current;
  for (const Node* node = &alias; node->kind() == kAliasNode;
       node = current.get()) {
    if (++follows_ > kLimit) spent_ = true;
    if (spent_) return nullptr;
    current = node->alias();
    if (!current) return nullptr;
  }
  return current;
}

errors::Error AliasFollower::ExcessiveAliasing() {
  return errors::New("yaml: document contains excessive aliasing");
}

void UnmarshalErrors::TypeError(const Node& node, std::string_view type_name) {
  if (full()) return;
  std::string_view tag = EffectiveTag(node);
  std::string shown;
  if (tag != kSeqTag && tag != kMapTag) {
    std::string_view value = node.value();
    if (value.size() > kMaxQuotedValue) {
      shown = platform::Format(" `%s...`", value.substr(0, kShortenedValue));
    } else {
      shown = platform::Format(" `%s`", value);
    }
  }
  lines_.push_back(platform::Format("line %d: cannot unmarshal %s%s into %s",
                                    node.line(), tag, shown, type_name));
}

void UnmarshalErrors::RepeatedKey(const Node& key, const Node& first) {
  if (full()) return;
  lines_.push_back(
      platform::Format("line %d: mapping key %s already defined at line %d",
                       key.line(), platform::Quote(key.value()), first.line()));
}

errors::Error UnmarshalErrors::Error() const {
  if (lines_.empty()) return {};
  std::string message = "yaml: unmarshal errors:";
  for (const std::string& line : lines_) message.append("\n  ").append(line);
  return errors::New(std::move(message));
}

errors::Error DecodeRecord(const Node& document, const RecordSpec& record) {
  return RecordDecoder().Decode(document, record);
}

errors::Error Unmarshal(const Node& node, const RecordSpec& record) {
  return RecordDecoder().Decode(node, record);
}

errors::Error Unmarshal(std::string_view text, const RecordSpec& record) {
  Reader reader(text);
  errors::Result<NodeRef> next = reader.Next();
  if (next.err == ErrEOF()) return {};
  if (next.err) return next.err;
  if (!next.value) return {};
  return DecodeRecord(*next.value, record);
}

}  // namespace appfn::yamlengine
