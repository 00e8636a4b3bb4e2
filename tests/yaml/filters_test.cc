// Filters as YAML (the registry, YFilter, YFilters) and the value filters.
#include "appfn/yaml/filters.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "appfn/yaml/yaml.h"

namespace appfn::yaml {
namespace {

using yamlengine::Node;
using yamlengine::NodeRef;

// Must equal the registry's names joined in its iteration order, with commas and no spaces. A new
// filter kind needs an entry here and a row in both tables that are checked against the registry's
// size.
constexpr std::string_view kKindList =
    "AnnotationClearer,AnnotationGetter,AnnotationSetter,ElementAppender,"
    "ElementMatcher,FieldClearer,FieldMatcher,FieldSetter,FilterMatcher,"
    "LabelSetter,Parser,PathGetter,PathMatcher,PrefixSetter,SuffixSetter,"
    "TeePiper,ValueReplacer";

// The two spaces after the colon are part of the expected message. An empty kind leaves nothing
// between "Kind " and the colon.
std::string Unsupported(std::string_view kind) {
  return "unsupported GrepFilter Kind " + std::string(kind) +
         ":  may be one of: [" + std::string(kKindList) + "]";
}

// The root node of a YAML text.
NodeRef Yaml(std::string_view text) {
  auto [rn, err] = Parse(text);
  EXPECT_FALSE(err) << err.Message();
  // Gives the bare node, for use as a filter's field or as the YAML a filter is read from.
  return rn->YNode();
}

// Keeps the wrapper that Parse returned, because tests later call Document() on it to print the
// whole text after an edit.
RNodePtr Resource(std::string_view text) {
  auto [rn, err] = Parse(text);
  EXPECT_FALSE(err) << err.Message();
  return rn;
}

std::string Text(const NodeRef& node) {
  auto [text, err] = String(node);
  EXPECT_FALSE(err) << err.Message();
  return text;
}

// Folds a failure into the returned string, so one comparison covers both written text and
// expected errors.
std::string Written(const YFilter& filter) {
  auto [node, err] = filter.ToYAML();
  if (err) return "error: " + err.Message();
  return Text(node);
}

// Reads a filter from YAML text; the read must succeed.
YFilter Read(std::string_view text) {
  YFilter filter;
  errors::Error err = filter.FromYAML(Yaml(text));
  EXPECT_FALSE(err) << err.Message();
  return filter;
}

// Gives the empty string when the read succeeds, which the depth test uses to check that a text is
// accepted.
std::string ReadError(std::string_view text) {
  YFilter filter;
  return filter.FromYAML(Yaml(text)).Message();
}

// ---------------------------------------------------------------------------
// Writing and reading back

TEST(FilterYamlTest, EveryKindWritesItsKeysAndReadsBackEqual) {
  struct Case {
    YFilter filter;
    std::string yaml;
  };
  // Strings that YAML would read as another type must come out quoted: the annotation value true
  // as "true" and ~ as "~". Node kinds and styles are written as numbers, so the scalar kind
  // becomes 8 and the double-quoted style 2. Pipelines nest, so the inner filters are written by
  // the same rules.
  const std::vector<Case> cases = {
      {AnnotationClearer{.Kind = "AnnotationClearer", .Key = "a/b"},
       "kind: AnnotationClearer\nkey: a/b\n"},
      {AnnotationGetter{
           .Kind = "AnnotationGetter", .Key = "k", .Value = "true"},
       "kind: AnnotationGetter\nkey: k\nvalue: \"true\"\n"},
      {AnnotationSetter{.Kind = "AnnotationSetter", .Key = "k", .Value = "~"},
       "kind: AnnotationSetter\nkey: k\nvalue: \"~\"\n"},
      {LabelSetter{.Kind = "LabelSetter", .Key = "app", .Value = "web"},
       "kind: LabelSetter\nkey: app\nvalue: web\n"},
      {ElementAppender{.Kind = "ElementAppender",
                       .Elements = {Yaml("x"), Yaml("name: a")}},
       "kind: ElementAppender\nelements:\n- x\n- name: a\n"},
      {ElementMatcher{.Kind = "ElementMatcher",
                      .FieldName = "name",
                      .FieldValue = "app",
                      .Create = NewRNode(Yaml("name: app"))},
       "kind: ElementMatcher\nname: name\nvalue: app\ncreate:\n  name: app\n"},
      {FieldClearer{.Kind = "FieldClearer", .Name = "a", .IfEmpty = true},
       "kind: FieldClearer\nname: a\nifEmpty: true\n"},
      {FilterMatcher{
           .Kind = "FilterMatcher",
           .Filters = {FieldMatcher{.Kind = "FieldMatcher", .Name = "a"},
                       FilterMatcher{
                           .Kind = "FilterMatcher",
                           .Filters = {PrefixSetter{.Kind = "PrefixSetter",
                                                    .Value = "p-"}}}}},
       "kind: FilterMatcher\n"
       "pipeline:\n"
       "- kind: FieldMatcher\n"
       "  name: a\n"
       "- kind: FilterMatcher\n"
       "  pipeline:\n"
       "  - kind: PrefixSetter\n"
       "    value: p-\n"},
      {FieldMatcher{.Kind = "FieldMatcher",
                    .Name = "a",
                    .Value = NewRNode(Yaml("'1'")),
                    .StringValue = "s",
                    .StringRegexValue = "^x",
                    .Create = NewRNode(Yaml("c"))},
       "kind: FieldMatcher\nname: a\nvalue: '1'\nstringValue: s\n"
       "stringRegexValue: ^x\ncreate: c\n"},
      {FieldSetter{.Kind = "FieldSetter",
                   .Name = "n",
                   .Value = NewRNode(Yaml("[1, 2]")),
                   .StringValue = "s",
                   .OverrideStyle = true},
       "kind: FieldSetter\nname: n\nvalue: [1, 2]\nstringValue: s\n"
       "overrideStyle: true\n"},
      {PathGetter{.Kind = "PathGetter",
                  .Path = {"spec", "[name=app]"},
                  .Create = yamlengine::kScalarNode,
                  .Style = yamlengine::kDoubleQuotedStyle},
       "kind: PathGetter\npath:\n- spec\n- '[name=app]'\ncreate: 8\n"
       "style: 2\n"},
      {PathMatcher{.Kind = "PathMatcher",
                   .Path = {"a", "[b=.*]"},
                   .Matches = {{Yaml("img"), {"app", "x"}}},
                   .StripComments = true},
       "kind: PathMatcher\npath:\n- a\n- '[b=.*]'\nmatches:\n  img:\n  - app\n"
       "  - x\nstripcomments: true\n"},
      {Parser{.Kind = "Parser", .Value = "a: 1"},
       "kind: Parser\nvalue: 'a: 1'\n"},
      {PrefixSetter{.Kind = "PrefixSetter", .Value = "pre-"},
       "kind: PrefixSetter\nvalue: pre-\n"},
      {ValueReplacer{.Kind = "ValueReplacer",
                     .StringMatch = "a",
                     .RegexMatch = "(b)",
                     .Replace = "$1",
                     .Count = -2},
       "kind: ValueReplacer\nstringMatch: a\nregexMatch: (b)\nreplace: $1\n"
       "count: -2\n"},
      {SuffixSetter{.Kind = "SuffixSetter", .Value = "-s"},
       "kind: SuffixSetter\nvalue: -s\n"},
      {TeePiper{.Kind = "TeePiper",
                .Filters = {FieldSetter{.Kind = "FieldSetter",
                                        .Name = "a",
                                        .StringValue = "b"},
                            AnnotationClearer{.Kind = "AnnotationClearer",
                                              .Key = "k"}}},
       "kind: TeePiper\n"
       "filters:\n"
       "- kind: FieldSetter\n"
       "  name: a\n"
       "  stringValue: b\n"
       "- kind: AnnotationClearer\n"
       "  key: k\n"},
  };
  // With one row per registered kind, registering another filter without adding a row fails here.
  ASSERT_EQ(cases.size(), Filters().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(Written(c.filter), c.yaml);
    // The text is read and written again. Equal text on the second pass shows that no written key
    // was lost or changed by reading.
    YFilter back = Read(c.yaml);
    EXPECT_EQ(Written(back), c.yaml);
  }
}

// Whether the filter holds a record of type R.
template <typename R>
bool Holds(const AnyFilter& filter) {
  // As gives null when another type is held. Being a plain function, each instance can be stored
  // in a table as a function pointer.
  return filter.As<R>() != nullptr;
}

TEST(FilterYamlTest, RegistryMakesEmptyRecordsThatWriteOnlyTheAlwaysKeys) {
  struct Case {
    std::string kind;
    bool (*holds)(const AnyFilter&);
    std::string yaml;  // of the empty record
  };
  // Most records leave out empty fields and print as {}. FilterMatcher still writes its kind,
  // PathMatcher its matches and stripcomments, and PrefixSetter, SuffixSetter and ValueReplacer
  // write all their keys even when empty or zero.
  const std::vector<Case> cases = {
      {"AnnotationClearer", &Holds<AnnotationClearer>, "{}\n"},
      {"AnnotationGetter", &Holds<AnnotationGetter>, "{}\n"},
      {"AnnotationSetter", &Holds<AnnotationSetter>, "{}\n"},
      {"ElementAppender", &Holds<ElementAppender>, "{}\n"},
      {"ElementMatcher", &Holds<ElementMatcher>, "{}\n"},
      {"FieldClearer", &Holds<FieldClearer>, "{}\n"},
      {"FieldMatcher", &Holds<FieldMatcher>, "{}\n"},
      {"FieldSetter", &Holds<FieldSetter>, "{}\n"},
      {"FilterMatcher", &Holds<FilterMatcher>, "kind: \"\"\n"},
      {"LabelSetter", &Holds<LabelSetter>, "{}\n"},
      {"Parser", &Holds<Parser>, "{}\n"},
      {"PathGetter", &Holds<PathGetter>, "{}\n"},
      {"PathMatcher", &Holds<PathMatcher>,
       "matches: {}\nstripcomments: false\n"},
      {"PrefixSetter", &Holds<PrefixSetter>, "kind: \"\"\nvalue: \"\"\n"},
      {"SuffixSetter", &Holds<SuffixSetter>, "kind: \"\"\nvalue: \"\"\n"},
      {"TeePiper", &Holds<TeePiper>, "{}\n"},
      {"ValueReplacer", &Holds<ValueReplacer>,
       "kind: \"\"\nstringMatch: \"\"\nregexMatch: \"\"\nreplace: \"\"\n"
       "count: 0\n"},
  };
  std::string names;
  // The separator is skipped for the first name, giving the same form as kKindList.
  for (const auto& [name, make] : Filters()) {
    names += (names.empty() ? "" : ",") + name;
  }
  EXPECT_EQ(names, kKindList);
  ASSERT_EQ(cases.size(), Filters().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The registry maps a name to a function that makes the record. The result has no Kind filled
    // in, which is why the expected text is {} or an empty kind.
    AnyFilter made = Filters().at(c.kind)();
    EXPECT_TRUE(c.holds(made));
    EXPECT_EQ(Written(made), c.yaml);
    // Reading by kind name gives the same type of record.
    YFilter read = Read("kind: " + c.kind);
    // Asserted first because the next line dereferences the held filter.
    ASSERT_TRUE(read.Held());
    EXPECT_TRUE(c.holds(*read.Held()));
  }
}

TEST(FilterYamlTest, ReadsTypedValuesAsWrittenInYaml) {
  // Numbers may use other bases: 0x4 is 4, the mapping kind, and 0o40 is 4 times 8, or 32, the
  // flow style.
  YFilter path_getter =
      Read("kind: PathGetter\npath: [a, '[b=c]']\ncreate: 0x4\nstyle: 0o40\n");
  // The pointer refers to the record held by path_getter, so that holder has to stay alive and
  // unchanged while getter is used.
  const PathGetter* getter = path_getter.Held()->As<PathGetter>();
  ASSERT_TRUE(getter);
  EXPECT_EQ(getter->Path, (std::vector<std::string>{"a", "[b=c]"}));
  EXPECT_EQ(getter->Create, yamlengine::kMappingNode);
  EXPECT_EQ(getter->Style, yamlengine::kFlowStyle);

  // A string field takes the scalar's own text, so unquoted 80 and true arrive as "80" and "true".
  // The integer field accepts underscores, turning -9_000 into -9000, and the unknown key is
  // skipped.
  YFilter replacer = Read(
      "kind: ValueReplacer\nstringMatch: 80\nreplace: true\ncount: -9_000\n"
      "unknown: [ignored]\n");
  const ValueReplacer* vr = replacer.Held()->As<ValueReplacer>();
  ASSERT_TRUE(vr);
  EXPECT_EQ(vr->StringMatch, "80");
  EXPECT_EQ(vr->Replace, "true");
  EXPECT_EQ(vr->Count, -9000);
  EXPECT_EQ(vr->RegexMatch, "");

  // A null given to a string field reads as the empty string, and the capitalised True is accepted
  // as a boolean.
  YFilter clearer = Read("kind: FieldClearer\nname: ~\nifEmpty: True\n");
  const FieldClearer* fc = clearer.Held()->As<FieldClearer>();
  ASSERT_TRUE(fc);
  EXPECT_EQ(fc->Name, "");
  EXPECT_TRUE(fc->IfEmpty);
}

TEST(FilterYamlTest, ReadErrorsNameTheProblem) {
  struct Case {
    std::string name;
    std::string yaml;
    std::string message;
  };
  // A missing kind and a null document both report an empty kind name. Metadata is checked as for
  // a resource, so "metadata: 5" fails for a LabelSetter, which has no such key of its own. Field
  // problems are collected, giving three lines for the PathGetter row, where 4294967296 is one
  // more than a uint32 can hold. In nested filters the line numbers are still those of the whole
  // text.
  const std::vector<Case> cases = {
      {"no kind", "name: a", Unsupported("")},
      {"null document", "~", Unsupported("")},
      {"unknown kind", "kind: Grep\nname: a", Unsupported("Grep")},
      {"kind is case-sensitive", "kind: fieldMatcher",
       Unsupported("fieldMatcher")},
      {"unknown kind nested in pipelines",
       "kind: FilterMatcher\npipeline:\n- kind: FilterMatcher\n  pipeline:\n"
       "  - kind: FieldMatcher\n  - kind: Nope\n",
       Unsupported("Nope")},
      {"not a mapping", "just text",
       "yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `just text` into yaml.ResourceMeta"},
      {"metadata of the wrong shape", "kind: LabelSetter\nmetadata: 5",
       "yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!int `5` into yaml.ObjectMeta"},
      {"kind of the wrong shape", "kind: [FieldSetter]",
       "yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!seq into string"},
      {"fields of the wrong shape, all reported",
       "kind: PathGetter\npath: {a: 1}\ncreate: 4294967296\nstyle: mapping\n",
       "yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!map into []string\n"
       "  line 3: cannot unmarshal !!int `4294967296` into uint32\n"
       "  line 4: cannot unmarshal !!str `mapping` into uint32"},
      {"flags and counts", "kind: FieldClearer\nifEmpty: yes\n",
       "yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!str `yes` into bool"},
      {"count not an integer", "kind: ValueReplacer\ncount: 1.5\n",
       "yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!float `1.5` into int64"},
      {"repeated key", "kind: FieldClearer\nname: a\nname: b\n",
       "yaml: unmarshal errors:\n"
       "  line 3: mapping key \"name\" already defined at line 2"},
      {"pipeline not a list", "kind: FilterMatcher\npipeline: x\n",
       "yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!str `x` into []yaml.Filter"},
      {"problems inside nested filters",
       "kind: TeePiper\nfilters:\n- kind: FieldSetter\n  name: [a]\n",
       "yaml: unmarshal errors:\n"
       "  line 4: cannot unmarshal !!seq into string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadError(c.yaml), c.message);
  }
}

TEST(FilterYamlTest, FailedReadLeavesTheHolderAsItWas) {
  YFilter filter = PrefixSetter{.Value = "p"};
  // FromYAML returns an error object that tests true on failure. The holder must still contain the
  // PrefixSetter, not an empty or half-read filter.
  EXPECT_TRUE(filter.FromYAML(Yaml("kind: Unknown")));
  ASSERT_TRUE(filter.Held());
  EXPECT_TRUE(filter.Held()->As<PrefixSetter>());

  YFilters list = {PrefixSetter{}, SuffixSetter{}};
  // The first entry is valid and the second is not. The size of 2 shows that the list was neither
  // cleared nor replaced by the one entry that was read.
  EXPECT_TRUE(list.FromYAML(Yaml("- kind: PrefixSetter\n- kind: Unknown\n")));
  EXPECT_EQ(list.size(), 2u);
}

TEST(FilterYamlTest, AliasesAreFollowedWithinALimit) {
  // The anchor is expanded rather than preserved: writing gives the FieldSetter twice in full,
  // with no alias.
  YFilter twice = Read(
      "kind: FilterMatcher\n"
      "pipeline:\n"
      "- &set {kind: FieldSetter, name: a, stringValue: b}\n"
      "- *set\n");
  EXPECT_EQ(Written(twice),
            "kind: FilterMatcher\npipeline:\n"
            "- kind: FieldSetter\n  name: a\n  stringValue: b\n"
            "- kind: FieldSetter\n  name: a\n  stringValue: b\n");

  // Each level refers ten times to the one below: 10^6 filters to read.
  std::string text = "kind: FilterMatcher\npipeline:\n- &a0 {kind: Parser}\n";
  // Level 1 holds ten references to a0, level 2 ten to a1, and so on up to a6. The text has just
  // seven pipeline entries, yet expanding a6 alone would give 10 to the 6th parsers.
  for (int level = 1; level <= 6; ++level) {
    std::string below = "*a" + std::to_string(level - 1);
    text +=
        "- &a" + std::to_string(level) + " {kind: FilterMatcher, pipeline: [";
    for (int i = 0; i < 10; ++i) text += (i ? ", " : "") + below;
    text += "]}\n";
  }
  // The read is refused as a whole, with an error instead of a partly expanded filter.
  EXPECT_EQ(ReadError(text), "yaml: document contains excessive aliasing");
}

TEST(FilterYamlTest, NestingDepthIsLimited) {
  // Wraps one Parser in the given number of matchers, so the nesting is one deeper than the
  // argument.
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i)
      text += "{kind: FilterMatcher, pipeline: [";
    text += "{kind: Parser}";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text;
  };
  // 199 matchers plus the Parser make 200 levels, which is accepted; 200 matchers plus the Parser
  // make 201, which is not.
  EXPECT_EQ(ReadError(nested(199)), "");
  EXPECT_EQ(ReadError(nested(200)), "filters nested deeper than 200 levels");

  FilterMatcher deep{.Kind = "FilterMatcher"};
  // Starts from one matcher and wraps it 200 times, giving 201 levels. Writing is therefore held
  // to the same limit as reading.
  for (int i = 0; i < 200; ++i) {
    // The right side copies the current value into a new matcher before the assignment replaces
    // it, so each round adds one level.
    deep = FilterMatcher{.Kind = "FilterMatcher", .Filters = {deep}};
  }
  EXPECT_EQ(Written(deep), "error: filters nested deeper than 200 levels");
}

TEST(FilterYamlTest, WritingNeedsRegisteredFilters) {
  // An empty holder and a held filter of an unregistered type fail with different messages.
  EXPECT_EQ(Written(YFilter()),
            "error: cannot write filter as YAML: none is held");
  EXPECT_EQ(Written(FilterFunc{}),
            "error: cannot write filter as YAML: it is not a registered "
            "filter kind");
  // A nested filter that cannot be written fails the whole TeePiper, although the FieldClearer
  // before it could be.
  EXPECT_EQ(Written(TeePiper{.Filters = {FieldClearer{}, FilterFunc{}}}),
            "error: cannot write filter as YAML: it is not a registered "
            "filter kind");
}

// ---------------------------------------------------------------------------
// Filters read from YAML work

// Runs a filter read from YAML on a resource; gives the resource's text, or
// the error's message.
std::string RunRead(std::string_view filter_yaml, std::string_view resource) {
  YFilter filter = Read(filter_yaml);
  RNodePtr rn = Resource(resource);
  // The found node is not looked at, so a pipe that finds nothing still gives the document's text;
  // just an error changes the form of the result.
  auto [found, err] = rn->Pipe(*filter.Held());
  if (err) return "error: " + err.Message();
  // Prints the document instead of the found node, so edits anywhere in the resource, or their
  // absence, are visible.
  return Text(rn->Document());
}

TEST(FilterYamlTest, FiltersReadFromYamlWork) {
  struct Case {
    std::string name;
    std::string filter;
    std::string resource;
    std::string result;
  };
  // The last row shows filters feeding each other. PathGetter hands on the image scalar "nginx:1";
  // the inner matcher prefixes it to "reg/nginx:1" and passes on the node it was given; the regex
  // then matches ":1" at the end with group 1 holding "1", so "@${1}-x" gives "reg/nginx@1-x". In
  // the tee row, create 4 makes the missing labels mapping, in which the next filter sets app.
  const std::vector<Case> cases = {
      {"node value is set as read",
       "kind: FieldSetter\nname: a\nvalue:\n  b: [c]\n", "x: 1\n",
       "x: 1\na:\n  b: [c]\n"},
      {"null value removes the field", "kind: FieldSetter\nname: x\nvalue: ~\n",
       "x: 1\ny: 2\n", "y: 2\n"},
      {"create makes the read node",
       "kind: PathGetter\npath: [spec, replicas]\ncreate: 8\n", "a: b\n",
       "a: b\nspec:\n  replicas:\n"},
      {"field matcher creates its read node",
       "kind: FieldMatcher\nname: list\ncreate: [a]\n", "x: 1\n",
       "x: 1\nlist: [a]\n"},
      {"tee filters are kind-named and run",
       "kind: TeePiper\nfilters:\n"
       "- {kind: PathGetter, path: [metadata, labels], create: 4}\n"
       "- {kind: FieldSetter, name: app, stringValue: web}\n",
       "kind: Pod\n", "kind: Pod\nmetadata:\n  labels:\n    app: web\n"},
      {"element appender appends the read nodes",
       "kind: ElementAppender\nelements: [b, {c: d}]\n", "- a\n",
       "- a\n- b\n- {c: d}\n"},
      {"metadata filters", "kind: AnnotationSetter\nkey: a\nvalue: b\n",
       "kind: Pod\n", "kind: Pod\nmetadata:\n  annotations:\n    a: 'b'\n"},
      {"value filters nested in a matcher",
       "kind: FilterMatcher\npipeline:\n"
       "- {kind: PathGetter, path: [image]}\n"
       "- {kind: FilterMatcher, pipeline: [{kind: PrefixSetter, value: "
       "'reg/'}]}\n"
       "- {kind: ValueReplacer, regexMatch: ':(\\w+)$', replace: '@${1}-x'}\n",
       "image: nginx:1\n", "image: reg/nginx@1-x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunRead(c.filter, c.resource), c.result);
  }
}

TEST(FilterYamlTest, NodeValuesAreTheReadNodesThemselves) {
  NodeRef filter_yaml =
      Yaml("kind: ElementAppender\nelements:\n- &e {name: a}\n- *e\n- b\n");
  YFilter filter;
  ASSERT_FALSE(filter.FromYAML(filter_yaml));
  const ElementAppender* appender = filter.Held()->As<ElementAppender>();
  ASSERT_TRUE(appender);
  // A mapping's content alternates keys and values: index 0 is kind, 1 its value, 2 elements and 3
  // the list.
  const NodeRef& elements = filter_yaml->content()[3];
  ASSERT_EQ(appender->Elements.size(), 3u);
  EXPECT_EQ(appender->Elements[0], elements->content()[0]);
  // An alias reads as the node it refers to.
  EXPECT_EQ(appender->Elements[1], elements->content()[0]);
  EXPECT_EQ(appender->Elements[2], elements->content()[2]);

  NodeRef setter_yaml = Yaml("kind: FieldSetter\nname: a\nvalue: {b: c}\n");
  // Replaces the record held so far, so the appender pointer from above is not used after this.
  ASSERT_FALSE(filter.FromYAML(setter_yaml));
  // Index 5 is the third value, after the pairs for kind and name.
  EXPECT_EQ(filter.Held()->As<FieldSetter>()->Value->YNode(),
            setter_yaml->content()[5]);
}

TEST(FilterYamlTest, FilterListsReadAndRunInOrder) {
  YFilters list;
  ASSERT_FALSE(
      list.FromYAML(Yaml("- {kind: PathGetter, path: [a]}\n- {kind: "
                         "SuffixSetter, value: '!'}\n")));
  ASSERT_EQ(list.size(), 2u);
  RNodePtr rn = Resource("a: hi\n");
  // Filters() gives the held filters as a list that Pipe can run: the getter finds the scalar and
  // the suffix setter then edits it.
  auto [found, err] = rn->Pipe(list.Filters());
  ASSERT_FALSE(err);
  // The result is the last filter's node, the scalar alone and not the mapping around it.
  EXPECT_EQ(Text(found->YNode()), "hi!\n");
  // Written in block style although it was read from flow style, so the layout of the filters' own
  // YAML is not kept.
  EXPECT_EQ(Text(list.ToYAML().value),
            "- kind: PathGetter\n  path:\n  - a\n- kind: SuffixSetter\n"
            "  value: '!'\n");

  // A null document is a successful read of an empty list, so it clears the two filters, unlike a
  // failed read.
  EXPECT_FALSE(list.FromYAML(Yaml("~")));
  EXPECT_TRUE(list.empty());
}

// ---------------------------------------------------------------------------
// FilterMatcher

TEST(FilterMatcherTest, AnswersWhetherThePipelineFoundSomething) {
  struct Case {
    std::string name;
    FilterMatcher matcher;
    // True when the matcher should return the very node it was given; otherwise the result must be
    // null.
    bool hands_on_input;
    std::string error;
    std::string resource_after;
  };
  // With no filters nothing can fail to match, so the input is handed on. In the edits row the tee
  // adds "c: d" before the search for b finds nothing, and the change is not undone. In the
  // failing row the first matcher yields the scalar 1, on which the second cannot look up a field.
  const std::vector<Case> cases = {
      {"empty pipeline", {}, true, "", "a: 1\n"},
      {"found", {.Filters = {FieldMatcher{.Name = "a"}}}, true, "", "a: 1\n"},
      {"missing field",
       {.Filters = {FieldMatcher{.Name = "b"}}},
       false,
       "",
       "a: 1\n"},
      {"edits stay when nothing is found",
       {.Filters = {TeePiper{.Filters = {FieldSetter{.Name = "c",
                                                     .StringValue = "d"}}},
                    FieldMatcher{.Name = "b"}}},
       false,
       "",
       "a: 1\nc: d\n"},
      {"failing pipeline",
       {.Filters = {FieldMatcher{.Name = "a"}, FieldMatcher{.Name = "x"}}},
       false,
       "wrong Node Kind for  expected: MappingNode was ScalarNode: value: {1}",
       "a: 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RNodePtr rn = Resource("a: 1\n");
    // A separate wrapper around the same node, so comparing found with root tests for this exact
    // object, while rn still gives access to the document.
    RNodePtr root = NewRNode(rn->YNode());
    auto [found, err] = c.matcher.Filter(root);
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(found == root, c.hands_on_input);
    if (!c.hands_on_input) {
      // Even on an error the result is null, never the node where the pipeline stopped.
      EXPECT_FALSE(found);
    }
    EXPECT_EQ(Text(rn->Document()), c.resource_after);
  }
}

TEST(FilterMatcherTest, PipelineErrorsComeBackWrapped) {
  FilterMatcher matcher{.Filters = {FieldMatcher{.Name = "a"}}};
  // The root is a list, so looking up a field in it is an error and not a plain miss.
  auto [found, err] = matcher.Filter(Resource("- x\n"));
  EXPECT_FALSE(found);
  ASSERT_TRUE(err.Traced());
}

// ---------------------------------------------------------------------------
// Value filters

// Applies a filter to a scalar with the given text; gives the new text, or
// "error: " and the message (the text must then be unchanged).
template <typename F>
std::string Apply(const F& filter, std::string_view text) {
  // Each call builds a new scalar, so one case's edit cannot reach the next.
  RNodePtr rn = NewScalarRNode(text);
  auto [found, err] = filter.Filter(rn);
  if (err) {
    EXPECT_FALSE(found);
    EXPECT_EQ(rn->YNode()->value(), text);
    return "error: " + err.Message();
  }
  // Success returns the same wrapper, edited in place, which lets further filters be chained on
  // it.
  EXPECT_EQ(found, rn);
  return std::string(rn->YNode()->value());
}

TEST(ValueReplacerTest, ReplacesLiteralText) {
  struct Case {
    ValueReplacer replacer;
    std::string text, result;
  };
  // A count of 2 replaces the first two matches, while 0, a negative count or one above the number
  // of matches replaces all. Matches do not overlap: in "aaaaa", "aa" is found at 0 and 2, and the
  // last a stays, giving "bba". The replacement is literal, so "$1\1" is inserted as it stands.
  // When both a string and a regex are set, the string is used.
  const std::vector<Case> cases = {
      {{.StringMatch = "a", .Replace = "b", .Count = 2}, "aaa", "bba"},
      {{.StringMatch = "a", .Replace = "b", .Count = 0}, "aaa", "bbb"},
      {{.StringMatch = "a", .Replace = "b", .Count = -1}, "aaa", "bbb"},
      {{.StringMatch = "a", .Replace = "b", .Count = 9}, "aaa", "bbb"},
      {{.StringMatch = "aa", .Replace = "b"}, "aaaaa", "bba"},
      {{.StringMatch = "x", .Replace = "$1\\1"}, "axb", "a$1\\1b"},
      {{.StringMatch = "a", .RegexMatch = "b", .Replace = "-"}, "ab", "-b"},
      {{.StringMatch = "z", .Replace = "-"}, "ab", "ab"},
      {{.StringMatch = "b", .Replace = ""}, "abcb", "ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.replacer.StringMatch);
    EXPECT_EQ(Apply(c.replacer, c.text), c.result);
  }
}

TEST(ValueReplacerTest, ExpandsRegexTemplates) {
  struct Case {
    std::string regex, replace, text, result;
  };
  // An unbraced name takes as many letters, digits and underscores as follow, so "$1x" asks for
  // group 1x and gives nothing unless such a group exists, while "${1}x" gives group 1 and then x.
  // A missing or unmatched group is empty, "$$" is one dollar sign, and malformed references stay
  // as written. Empty matches count too, but not right after another match: "a*" on "baaac"
  // matches before b, at "aaa" and at the end, giving "-b-c-".
  const std::vector<Case> cases = {
      {"(\\d+)", "x$1", "port 80", "port x80"},
      {"(\\d+)", "x${1}", "80 and 443", "x80 and x443"},
      {"(?P<num>\\d+)", "<$num>", "port 80", "port <80>"},
      {"(?P<num>\\d+)", "<${num}s>", "port 80", "port <80s>"},
      {"(\\d+)", "$$1", "80", "$1"},
      {"(\\d+)", "$1x", "80", ""},  // the group named 1x does not exist
      {"(\\d+)", "${1}x", "80", "80x"},
      {"(?P<1x>a)(b)", "$1x$2", "ab", "ab"},
      {"(\\d+)", "$0!", "80", "80!"},
      {"(\\d+)", "[$2]", "80", "[]"},
      {"(a)|(b)", "[$1$2]", "ab", "[a][b]"},
      {"(a)", "$", "a", "$"},
      {"(a)", "${1", "a", "${1"},
      {"(a)", "$-", "a", "$-"},
      {"(a)", "${}", "a", "${}"},
      {"x*", "-", "abc", "-a-b-c-"},
      {"a*", "-", "baaac", "-b-c-"},
      {"^", "> ", "line", "> line"},
      {"é", "e", "café é", "cafe e"},
      {"(?i)HELLO", "bye", "Hello hello", "bye bye"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.regex + " -> " + c.replace + " on " + c.text);
    // Count is 1 in every row, yet "80 and 443" has both numbers replaced: the count limits
    // literal replacement, not the regex.
    EXPECT_EQ(Apply(
                  ValueReplacer{
                      .RegexMatch = c.regex, .Replace = c.replace, .Count = 1},
                  c.text),
              c.result);
  }
}

TEST(ValueReplacerTest, ReportsBadConfiguration) {
  // With nothing to search for, the filter fails instead of returning the text unchanged.
  EXPECT_EQ(Apply(ValueReplacer{.Replace = "x"}, "a"),
            "error: ValueReplacer missing StringMatch and RegexMatch");
  EXPECT_EQ(Apply(ValueReplacer{.RegexMatch = "(a", .Replace = "x"}, "a"),
            "error: ValueReplacer RegexMatch does not compile: missing ): (a");
  // A bad configuration is reported even when there is no node to edit.
  EXPECT_TRUE(ValueReplacer{}.Filter(nullptr).err);
  // With a valid configuration a null node is no failure; the filter just finds nothing.
  EXPECT_FALSE(ValueReplacer{.StringMatch = "a"}.Filter(nullptr).value);
}

TEST(ValueReplacerTest, EditsTheNodeInTheTree) {
  RNodePtr rn = Resource("image: nginx:1.0 # pinned\n");
  // The getter passes on the scalar inside the tree, so the replacer's edit appears in the
  // document, with the trailing comment kept. The dot in "1.0" is plain text here, not a pattern.
  auto [found, err] =
      rn->Pipe(PathGetter{.Path = {"image"}},
               ValueReplacer{.StringMatch = "1.0", .Replace = "1.1"});
  ASSERT_FALSE(err);
  EXPECT_EQ(Text(rn->Document()), "image: nginx:1.1 # pinned\n");
}

TEST(PrefixSuffixSetterTest, AddTextOnlyWhenMissing) {
  struct Case {
    std::string text, prefixed, suffixed;
  };
  // The check looks only at the matching end of the text: "pre-x" stays as it is for the prefix
  // but still gains the suffix. Empty text becomes just the prefix or the suffix, and "pre-" with
  // "-s" added gives "pre--s", with no merging of the dashes.
  const std::vector<Case> cases = {
      {"x", "pre-x", "x-s"},      {"pre-x", "pre-x", "pre-x-s"},
      {"x-s", "pre-x-s", "x-s"},  {"", "pre-", "-s"},
      {"pre-", "pre-", "pre--s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Apply(PrefixSetter{.Value = "pre-"}, c.text), c.prefixed);
    EXPECT_EQ(Apply(SuffixSetter{.Value = "-s"}, c.text), c.suffixed);
  }
  // An empty prefix or suffix leaves the text unchanged and is not an error, unlike a
  // ValueReplacer with nothing to match.
  EXPECT_EQ(Apply(PrefixSetter{}, "x"), "x");
  EXPECT_EQ(Apply(SuffixSetter{}, "x"), "x");
  // A null wrapper and a wrapper around a null node are treated alike: there is nothing to edit,
  // so the result is null.
  EXPECT_FALSE(PrefixSetter{.Value = "p"}.Filter(nullptr).value);
  EXPECT_FALSE(SuffixSetter{.Value = "s"}.Filter(NewRNode(nullptr)).value);
}

}  // namespace
}  // namespace appfn::yaml
