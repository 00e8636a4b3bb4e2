/*
 * Checks the steps that label resources and build an Application from them, first one at a time
 * and then chained by the filter and RunFunction. Resources parses a text into nodes and Text
 * writes a node back as YAML, so many checks compare exact text; others parse that text again to
 * see what type or value a reader would get. Labelling changes the nodes it is given, so after a
 * failure the input nodes show how far the work had come.
 */
#include "image/main/application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace appfn::image {
namespace {

// A read error is recorded as a test failure, but the nodes are still returned, so a test that
// indexes them may check their number first. OmitReaderAnnotations is set so that the exact texts
// compared below hold just the input and what the tested call adds.
resourceio::ResourceNodeSlice Resources(const std::string& input) {
  resourceio::StringSource source(input);
  resourceio::ByteReader reader{.Reader = &source,
                                .OmitReaderAnnotations = true};
  auto [nodes, err] = reader.Read();
  EXPECT_FALSE(err) << err.Message();
  return nodes;
}

std::string Text(const yaml::RNodePtr& node) {
  return yaml::String(node->Document()).value;
}

TEST(GetGroupKindsTest, DistinctPairsInOrderOfFirstAppearance) {
  struct Case {
    std::string name, input;
    std::vector<schema::GroupKind> kinds;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"group from apiVersion, version ignored",
       "apiVersion: apps/v1\nkind: Deployment\n---\n"
       "apiVersion: v1\nkind: Service\n---\n"
       "apiVersion: apps/v1beta2\nkind: Deployment\n",
       {{"apps", "Deployment"}, {"", "Service"}},
       ""},
      {"two slashes give the empty group",
       "apiVersion: a/b/c\nkind: K\n---\napiVersion: x/v1\nkind: K\n",
       {{"", "K"}, {"x", "K"}},
       ""},
      {"same kind in two groups",
       "apiVersion: a/v1\nkind: K\n---\n"
       "apiVersion: b/v1\nkind: K\n",
       {{"a", "K"}, {"b", "K"}},
       ""},
      {"missing metadata",
       "apiVersion: v1\nkind: K\n---\nfoo: bar\n",
       {},
       "yaml: line 4: missing Resource metadata"},
      {"kind alone, null apiVersion",
       "kind: K\n---\napiVersion: ~\nkind: L\n",
       {{"", "K"}, {"", "L"}},
       ""},
      {"identity from the name alone gives the empty pair",
       "metadata:\n  name: n\n---\napiVersion: v1\nkind: K\n",
       {{"", ""}, {"", "K"}},
       ""},
      {"null items of a list give no pair",
       "kind: List\nitems:\n- ~\n- apiVersion: v1\n  kind: K\n-\n",
       {{"", "K"}},
       ""},
      {"null fields and empty metadata",
       "apiVersion: ~\nkind: []\nmetadata: {}\n",
       {},
       "yaml: line 1: missing Resource metadata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [kinds, err] = getGroupKinds(Resources(c.input));
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(kinds, c.kinds);
  }
}

// Pins the order of the keys as well as their values. The empty group of Service has to show as a
// quoted empty string, while ordinary words stay unquoted.
TEST(AddApplicationCRTest, OrdinaryValuesGiveTheTemplateLayout) {
  API api{.Spec = {.ManagedBy = "me", .Name = "app", .Namespace = "ns"}};
  auto [node, err] =
      addApplicationCR(api, {{"apps", "Deployment"}, {"", "Service"}});
  ASSERT_FALSE(err);
  const std::string label(NameLabelKey);
  EXPECT_EQ(Text(node), "apiVersion: " + std::string(ApplicationAPIGroup) +
                            "/v1beta1\n"
                            "kind: Application\n"
                            "metadata:\n"
                            "  name: app\n"
                            "  namespace: ns\n"
                            "  labels:\n"
                            "    " +
                            label +
                            ": app\n"
                            "  annotations:\n"
                            "    " +
                            std::string(ManagedByAnnotationKey) +
                            ": me\n"
                            "spec:\n"
                            "  selector:\n"
                            "    matchLabels:\n"
                            "      " +
                            label +
                            ": app\n"
                            "  componentKinds:\n"
                            "  - group: apps\n"
                            "    kind: Deployment\n"
                            "  - group: \"\"\n"
                            "    kind: Service\n");
}

// With nothing set, name, namespace, label and annotation are written as keys without a value, but
// the selector gets a quoted empty string. An empty list of kinds leaves componentKinds out
// altogether. Reading the node's metadata must still give an empty name, not a failure.
TEST(AddApplicationCRTest, EmptyValuesAreNullAndNoKindsNoKey) {
  auto [node, err] = addApplicationCR(API{}, {});
  ASSERT_FALSE(err);
  const std::string label(NameLabelKey);
  EXPECT_EQ(Text(node), "apiVersion: " + std::string(ApplicationAPIGroup) +
                            "/v1beta1\nkind: Application\nmetadata:\n"
                            "  name:\n  namespace:\n  labels:\n    " +
                            label + ":\n  annotations:\n    " +
                            std::string(ManagedByAnnotationKey) +
                            ":\nspec:\n  selector:\n    matchLabels:\n"
                            "      " +
                            label + ": \"\"\n");
  auto meta = node->GetMeta().value;
  EXPECT_EQ(meta.Name, "");
  EXPECT_EQ(meta.Kind, "Application");
}

// The schema asks for strings: an empty group, kind or selector value must
// not read back as null, whatever the settings are.
TEST(AddApplicationCRTest, EmptyGroupKindAndSelectorAreEmptyStrings) {
  auto [node, err] = addApplicationCR(API{}, {{"", ""}, {"", "Service"}});
  ASSERT_FALSE(err);
  // The text is parsed again because a tag held by the built node would not show how the written
  // form reads: a bare "group:" comes back as null, and only the quoted form comes back as a
  // string.
  auto reparsed = yaml::Parse(Text(node));
  ASSERT_FALSE(reparsed.err);
  auto kinds = reparsed.value->Field("spec")->Value->Field("componentKinds");
  ASSERT_TRUE(kinds);
  ASSERT_EQ(kinds->Value->Content().size(), 2u);
  for (const auto& pair : kinds->Value->Content()) {
    for (const char* key : {"group", "kind"}) {
      SCOPED_TRACE(key);
      // Content() hands out the raw elements of the sequence, so each one is wrapped in an RNode
      // before its fields can be looked up.
      auto value = yaml::NewRNode(pair)->Field(key)->Value->YNode();
      EXPECT_EQ(value->tag(), yamlengine::kStrTag);
    }
  }
  auto selector = reparsed.value->Pipe(yaml::PathGetter{
      .Path = {"spec", "selector", "matchLabels", std::string(NameLabelKey)}});
  ASSERT_TRUE(selector.value);
  EXPECT_EQ(selector.value->YNode()->tag(), yamlengine::kStrTag);
  EXPECT_NE(Text(node).find("  - group: \"\"\n    kind: \"\"\n"),
            std::string::npos);
}

TEST(AddApplicationCRTest, NoValueChangesTheStructure) {
  // Each value means something else when written without quotes: a nested mapping, a comment, a
  // number, a boolean, null, a list item, an anchor or an alias. The padded one would lose its
  // outer spaces, and the one with a line break would start a new key.
  const std::vector<std::string> values = {
      "a: b",   "x #comment", "123",    "true",    "~",      "line\nbreak: x",
      "- item", "'quoted'",   "{a: 1}", "&anchor", "*alias", "   padded  "};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    API api{.Spec = {.ManagedBy = value, .Name = value, .Namespace = value}};
    // The same value goes into all the settings and into both halves of the pair, so one round
    // covers each place where a caller's text enters the document.
    auto [node, err] = addApplicationCR(api, {{value, value}});
    ASSERT_FALSE(err);
    auto reparsed = yaml::Parse(Text(node));
    ASSERT_FALSE(reparsed.err) << Text(node);
    auto meta = reparsed.value->GetMeta().value;
    EXPECT_EQ(meta.Name, value);
    EXPECT_EQ(meta.Namespace, value);
    EXPECT_EQ(meta.Labels[std::string(NameLabelKey)], value);
    EXPECT_EQ(meta.Annotations[std::string(ManagedByAnnotationKey)], value);
    auto spec = reparsed.value->Field("spec")->Value;
    auto component = spec->Field("componentKinds")->Value->Content()[0];
    auto entry = yaml::NewRNode(component);
    EXPECT_EQ(entry->Field("group")->Value->YNode()->value(), value);
    EXPECT_EQ(entry->Field("kind")->Value->YNode()->value(), value);
    EXPECT_EQ(spec->Field("selector")
                  ->Value->Field("matchLabels")
                  ->Value->Field(NameLabelKey)
                  ->Value->YNode()
                  ->value(),
              value);
  }
}

// The nodes are passed in and then inspected directly, with nothing returned but the error. The
// first one has its metadata and labels created on the way; in the second the new label goes after
// the existing x.
TEST(AddApplicationLabelTest, LabelsEveryResourceInPlace) {
  auto nodes =
      Resources("kind: A\n---\nkind: B\nmetadata:\n  labels:\n    x: y\n");
  ASSERT_FALSE(addApplicationLabel("web", nodes));
  const std::string label(NameLabelKey);
  EXPECT_EQ(Text(nodes[0]),
            "kind: A\nmetadata:\n  labels:\n    " + label + ": 'web'\n");
  EXPECT_EQ(Text(nodes[1]), "kind: B\nmetadata:\n  labels:\n    x: y\n    " +
                                label + ": 'web'\n");
}

TEST(AddApplicationLabelTest, NullItemsStayNull) {
  // The reader unwraps the List into its three items, and the two null ones keep their places in
  // the slice. Labelling must pass over them: giving a null item metadata would turn it into a
  // resource.
  auto nodes = Resources("kind: List\nitems:\n- ~ # none\n- kind: A\n-\n");
  ASSERT_EQ(nodes.size(), 3u);
  ASSERT_FALSE(addApplicationLabel("web", nodes));
  EXPECT_EQ(Text(nodes[0]), "~ # none\n");
  EXPECT_EQ(Text(nodes[1]), "kind: A\nmetadata:\n  labels:\n    " +
                                std::string(NameLabelKey) + ": 'web'\n");
  // The bare dash has no text to compare, so the node itself is checked. Its empty value shows
  // that it was not rewritten as "~" or "null".
  EXPECT_TRUE(yaml::IsNull(nodes[2]));
  EXPECT_EQ(nodes[2]->YNode()->value(), "");
}

TEST(AddApplicationLabelTest, StopsAtTheFirstFailure) {
  auto nodes = Resources("kind: A\n---\nkind: B\nmetadata: x\n---\nkind: C\n");
  errors::Error err = addApplicationLabel("web", nodes);
  EXPECT_EQ(err.Message(),
            "yaml: line 3: wrong Node Kind for metadata expected: MappingNode "
            "was ScalarNode: value: {x}");
  EXPECT_EQ(Text(nodes[0]), "kind: A\nmetadata:\n  labels:\n    " +
                                std::string(NameLabelKey) + ": 'web'\n");
  EXPECT_EQ(Text(nodes[1]), "kind: B\nmetadata: x\n");
  EXPECT_EQ(Text(nodes[2]), "kind: C\n");
}

TEST(DecodeAPITest, ReadsTheRecordKeys) {
  // Scalars are taken as the text they were written as, so 7 and true end up as strings. The
  // unknown key is passed over even though it holds a list, and so are the fields outside spec.
  auto [api, err] = DecodeAPI(
      "apiVersion: v1\nkind: Config\nmetadata: {name: x}\n"
      "spec:\n  name: app\n  namespace: 7\n  managedBy: true\n  extra: [1]\n");
  ASSERT_FALSE(err);
  EXPECT_EQ(api.Spec.Name, "app");
  EXPECT_EQ(api.Spec.Namespace, "7");
  EXPECT_EQ(api.Spec.ManagedBy, "true");
  // Empty input is no error: running without settings is allowed.
  EXPECT_FALSE(DecodeAPI("").err);
  EXPECT_EQ(DecodeAPI("spec: [a]\n").err.Message(),
            "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into " +
                std::string(kSpecTypeName));
}

// Settings passed as key=value pairs arrive as a ConfigMap's data; they
// are read by the rules of spec, and spec, when present, wins.
TEST(DecodeAPITest, ReadsDataWhenThereIsNoSpec) {
  struct Case {
    std::string name, input;
    std::string spec_name, spec_namespace, managed_by, error;
  };
  const std::string spec_type(kSpecTypeName);
  // Whether spec is present decides, not what it holds: a null spec still hides data, and a broken
  // data is not looked at once there is a spec. Keys must match to the letter, so "managedby" is
  // ignored without an error. A repeated key is an error that names both lines, here 3 and 2.
  const std::vector<Case> cases = {
      {"data of a ConfigMap",
       "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c}\n"
       "data:\n  name: shop\n  namespace: prod\n  managedBy: team\n",
       "shop", "prod", "team", ""},
      {"scalars as written", "data: {name: 0x1F, namespace: 'true'}\n", "0x1F",
       "true", "", ""},
      {"exact keys", "data: {Name: a, name-space: b, managedby: c}\n", "", "",
       "", ""},
      {"spec wins and data is not read",
       "data: {name: [bad]}\nspec: {name: a}\n", "a", "", "", ""},
      {"a null spec still wins", "spec: ~\ndata: {name: a}\n", "", "", "", ""},
      {"a collection where a text belongs", "data:\n  name: [a]\n", "", "", "",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into "
       "string"},
      {"data that is no record", "kind: ConfigMap\ndata: x\n", "", "", "",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `x` into " +
           spec_type},
      {"a key given twice", "data:\n  name: a\n  name: b\n", "", "", "",
       "yaml: unmarshal errors:\n  line 3: mapping key \"name\" already "
       "defined at line 2"},
      {"neither", "kind: ConfigMap\n", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [api, err] = DecodeAPI(c.input);
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(api.Spec.Name, c.spec_name);
    EXPECT_EQ(api.Spec.Namespace, c.spec_namespace);
    EXPECT_EQ(api.Spec.ManagedBy, c.managed_by);
  }
}

TEST(AppCRFilterTest, LabelsAndAppendsTheApplication) {
  resourceio::StringSource source(
      "kind: ResourceList\nfunctionConfig:\n  spec:\n    name: web\n"
      "items:\n- apiVersion: apps/v1\n  kind: Deployment\n"
      "- apiVersion: v1\n  kind: Service\n");
  resourceio::ByteReadWriter rw{.Reader = &source,
                                .OmitReaderAnnotations = true};
  // Read has to run before the filter, because it also fills in FunctionConfig on rw, and that is
  // where the filter gets its settings.
  auto [nodes, err] = rw.Read();
  ASSERT_FALSE(err);
  appCRFilter filter{.rw = &rw};
  auto [out, filter_err] = filter.Filter(nodes);
  ASSERT_FALSE(filter_err);
  ASSERT_EQ(out.size(), 3u);
  // The filter hands back the same nodes it was given, now labelled, with the new Application
  // after them.
  EXPECT_EQ(out[0], nodes[0]);
  EXPECT_EQ(out[1], nodes[1]);
  EXPECT_EQ(out[1]->GetMeta().value.Labels[std::string(NameLabelKey)], "web");
  EXPECT_EQ(out[2]->GetMeta().value.Kind, "Application");
}

// Two kinds of failure take two ways out. Missing metadata comes back as a returned error and
// settings that cannot be decoded are thrown as an Exception. The first is found while the pairs
// are collected, before a label is set, so the good node must still read "kind: A".
TEST(AppCRFilterTest, FailuresBeforeLabelling) {
  resourceio::ByteReadWriter rw;
  appCRFilter filter{.rw = &rw};
  auto nodes = Resources("kind: A\n---\nfoo: bar\n");
  auto [out, err] = filter.Filter(nodes);
  EXPECT_EQ(err.Message(), "yaml: line 3: missing Resource metadata");
  EXPECT_TRUE(errors::Is(err, yaml::ErrMissingMetadata()));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Text(nodes[0]), "kind: A\n");

  rw.FunctionConfig = yaml::Parse("spec: [x]\n").value;
  EXPECT_THROW(
      {
        try {
          filter.Filter(Resources("kind: A\n"));
        } catch (const errors::Exception& e) {
          EXPECT_EQ(e.error().Message(),
                    "yaml: unmarshal errors:\n  line 1: cannot unmarshal "
                    "!!seq into " +
                        std::string(kSpecTypeName));
          // Thrown on after its message has been checked, so that EXPECT_THROW can see the type as
          // well.
          throw;
        }
      },
      errors::Exception);
}

TEST(RunFunctionTest, HandsTheWrittenNodesToTheKeeper) {
  resourceio::StringSource source(
      "kind: ResourceList\nfunctionConfig:\n  spec:\n    name: web\n"
      "items:\n- apiVersion: v1\n  kind: Service\n");
  std::string out;
  resourceio::StringSink sink(&out);
  resourceio::ResourceNodeSlice kept;
  ASSERT_FALSE(RunFunction(source, sink, &kept));
  // One item goes in and three nodes come out: the labelled Service, the Application and last the
  // function config. The config gets no label, and its text starts at the left margin although it
  // was indented in the input.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0]->GetMeta().value.Kind, "Service");
  EXPECT_EQ(kept[1]->GetMeta().value.Kind, "Application");
  EXPECT_EQ(Text(kept[2]), "spec:\n  name: web\n");
  EXPECT_NE(out.find("kind: Application\n"), std::string::npos);
}

}  // namespace
}  // namespace appfn::image
