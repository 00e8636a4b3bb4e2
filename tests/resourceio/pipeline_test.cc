/*
 * Checks the order in which a pipeline runs its inputs, filters and outputs, and what makes it
 * stop early. Fake stages append a line to one shared log on each call, and each case compares
 * that log and the final error with the expected ones. Node lists are written as short strings,
 * one character per node, so a log line such as "filter f0 abc" shows both the stage and the nodes
 * it received.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appfn/resourceio/resourceio.h"

namespace appfn::resourceio {
namespace {

// Stages that log their calls; nodes are scalars named by their text.
struct Log {
  // Shared by every stage of a run through a pointer, so the order across readers, filters and
  // writers is visible; it must outlive them.
  std::vector<std::string> calls;
};

std::string Names(const ResourceNodeSlice& nodes) {
  std::string names;
  for (const yaml::RNodePtr& node : nodes) {
    names += std::string(node->YNode()->value());
  }
  return names;
}

// The inverse of Names for one-character nodes: "ab" gives two scalars and "" gives an empty list.
ResourceNodeSlice Nodes(std::string_view names) {
  ResourceNodeSlice nodes;
  for (char c : names) nodes.push_back(yaml::NewScalarRNode(std::string(1, c)));
  return nodes;
}

struct FakeReader {
  Log* log;
  std::string name;
  std::string nodes;
  std::string error;
  errors::Result<ResourceNodeSlice> Read() {
    log->calls.push_back("read " + name);
    // Nodes are returned even beside an error, which lets a case show that the pipeline drops
    // them.
    return {Nodes(nodes), error.empty() ? errors::Error() : errors::New(error)};
  }
};

struct FakeFilter {
  Log* log;
  std::string name;
  std::string output;  // "=" passes the input on
  std::string error;
  errors::Result<ResourceNodeSlice> Filter(ResourceNodeSlice nodes) {
    // Logged before the list may be moved from on the next line; afterwards the names could be
    // gone.
    log->calls.push_back("filter " + name + " " + Names(nodes));
    // An empty output is a real result here, a filter that returns no nodes, and differs from "=".
    ResourceNodeSlice out = output == "=" ? std::move(nodes) : Nodes(output);
    return {std::move(out),
            error.empty() ? errors::Error() : errors::New(error)};
  }
};

struct FakeWriter {
  Log* log;
  std::string name;
  std::string error;
  errors::Error Write(const ResourceNodeSlice& nodes) {
    log->calls.push_back("write " + name + " " + Names(nodes));
    return error.empty() ? errors::Error() : errors::New(error);
  }
};

TEST(PipelineTest, RunsStagesInOrderAndStopsEarly) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> readers;  // nodes, error
    std::vector<std::vector<std::string>> filters;  // output, error
    std::vector<std::string> writers;               // error
    std::vector<std::string> calls;
    std::string error;
  };
  // An empty node list ends the run without an error, whether it comes from the inputs or from a
  // filter, and later stages are not called. An error stops the run at the failing stage, so with
  // a failing r0 the reader r1 is never logged.
  const std::vector<Case> cases = {
      {"no inputs: nothing runs", {}, {{"=", ""}}, {""}, {}, ""},
      {"inputs without nodes: nothing filtered or written",
       {{"", ""}, {"", ""}},
       {{"=", ""}},
       {""},
       {"read r0", "read r1"},
       ""},
      {"inputs are joined in order",
       {{"ab", ""}, {"c", ""}},
       {{"=", ""}},
       {""},
       {"read r0", "read r1", "filter f0 abc", "write w0 abc"},
       ""},
      {"failing input stops the run, its nodes dropped",
       {{"a", "bad read"}, {"c", ""}},
       {{"=", ""}},
       {""},
       {"read r0"},
       "bad read"},
      {"filter returning nothing ends the run successfully",
       {{"ab", ""}},
       {{"", ""}, {"=", ""}},
       {""},
       {"read r0", "filter f0 ab"},
       ""},
      {"filter error wins over its nodes",
       {{"ab", ""}},
       {{"x", "bad filter"}, {"=", ""}},
       {""},
       {"read r0", "filter f0 ab"},
       "bad filter"},
      {"filters chain, every output gets the final list",
       {{"ab", ""}},
       {{"xyz", ""}, {"=", ""}},
       {"", ""},
       {"read r0", "filter f0 ab", "filter f1 xyz", "write w0 xyz",
        "write w1 xyz"},
       ""},
      {"failing output stops later outputs",
       {{"a", ""}},
       {},
       {"disk full", ""},
       {"read r0", "write w0 a"},
       "disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    std::vector<FakeReader> readers;
    std::vector<FakeFilter> filters;
    std::vector<FakeWriter> writers;
    // Stage names come from their position, so r0, f1 or w1 in the expected calls refer to rows of
    // the case.
    for (size_t i = 0; i < c.readers.size(); ++i) {
      readers.push_back(
          {&log, "r" + std::to_string(i), c.readers[i][0], c.readers[i][1]});
    }
    for (size_t i = 0; i < c.filters.size(); ++i) {
      filters.push_back(
          {&log, "f" + std::to_string(i), c.filters[i][0], c.filters[i][1]});
    }
    for (size_t i = 0; i < c.writers.size(); ++i) {
      writers.push_back({&log, "w" + std::to_string(i), c.writers[i]});
    }
    Pipeline pipeline;
    // Stages are added to the pipeline only after the vectors are complete, since a later
    // push_back could relocate the elements.
    for (FakeReader& r : readers) pipeline.Inputs.push_back(r);
    for (FakeFilter& f : filters) pipeline.Filters.push_back(f);
    for (FakeWriter& w : writers) pipeline.Outputs.push_back(w);
    errors::Error err = pipeline.Execute();
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(err.Message(), c.error);
    if (err) {
      // A failure must also carry a trace, whichever stage it came from.
      EXPECT_NE(err.Traced(), nullptr);
    }
  }
}

TEST(PipelineTest, OneObjectAsInputAndOutput) {
  struct ReadWrite {
    ResourceNodeSlice written;
    errors::Result<ResourceNodeSlice> Read() { return {Nodes("ab"), {}}; }
    errors::Error Write(const ResourceNodeSlice& nodes) {
      written = nodes;
      return {};
    }
  } rw;
  // The same object serves as both ends. Finding "ab" in rw.written afterwards shows that the
  // pipeline works on rw itself and not on a copy.
  Pipeline pipeline{.Inputs = {rw}, .Outputs = {rw}};
  EXPECT_FALSE(pipeline.Execute());
  EXPECT_EQ(Names(rw.written), "ab");
}

}  // namespace
}  // namespace appfn::resourceio
