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
// Every alias followed counts; a settings document needs a handful.
constexpr int kMaxAliasFollows = 10000;
// Repeated keys are reported pairwise; a hostile document repeating one key
// thousands of times must not produce millions of lines.
constexpr size_t kMaxErrors = 100;
// Values longer than this are shortened in messages.
constexpr size_t kMaxQuotedValue = 10;
constexpr size_t kShortenedValue = 7;

// The tag a node stands for, also for nodes built without one.
std::string_view EffectiveTag(const Node& node) {
  if (!node.tag().empty()) return node.tag();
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

class RecordDecoder {
 public:
  errors::Error Decode(const Node& document, const RecordSpec& record) {
    const Node* root = &document;
    if (root->kind() == kDocumentNode) {
      if (root->content().empty()) return {};
      root = root->content().front().get();
    }
    DecodeRecordValue(*root, record.type_name, record.fields, 0);
    if (excessive_aliasing_) {
      return errors::New("yaml: document contains excessive aliasing");
    }
    if (errors_.empty()) return {};
    std::string message = "yaml: unmarshal errors:";
    for (const std::string& line : errors_) {
      message += "\n  ";
      message += line;
    }
    return errors::New(std::move(message));
  }

 private:
  // The node an alias stands for; null for a dangling alias or when the
  // alias budget is spent.
  const Node* Resolve(const Node& node) {
    const Node* current = &node;
    while (current->kind() == kAliasNode) {
      if (++alias_follows_ > kMaxAliasFollows) {
        excessive_aliasing_ = true;
        return nullptr;
      }
      NodeRef target = current->alias();
      if (!target) return nullptr;
      current = target.get();  // kept alive by the document
    }
    return current;
  }

  void AddError(std::string line) {
    if (errors_.size() < kMaxErrors) errors_.push_back(std::move(line));
  }

  void TypeError(const Node& node, std::string_view type_name) {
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
    AddError(platform::Format("line %d: cannot unmarshal %s%s into %s",
                              node.line(), tag, shown, type_name));
  }

  void DecodeValue(const Node& value, const RecordField& field, int depth) {
    const Node* node = Resolve(value);
    if (node == nullptr || EffectiveTag(*node) == kNullTag) return;
    if (field.text != nullptr) {
      if (node->kind() == kScalarNode) {
        field.text->assign(node->value());
      } else {
        TypeError(*node, "string");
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
      TypeError(*node, type_name);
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
    const std::vector<NodeRef>& content = mapping.content();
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
        if (errors_.size() >= kMaxErrors) return true;
        AddError(platform::Format(
            "line %d: mapping key %s already defined at "
            "line %d",
            entries[j].key->line(), platform::Quote(entries[j].key->value()),
            entries[i].key->line()));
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

  std::vector<std::string> errors_;
  int alias_follows_ = 0;
  bool excessive_aliasing_ = false;
};

}  // namespace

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
