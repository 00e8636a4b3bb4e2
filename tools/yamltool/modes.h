// The modes of yamltool, one file each. Every mode reads all of standard
// input (given as `input`), writes its result to standard output and returns
// the process exit status, in the same conventions as the reference tool:
// 0 success, 1 a read or write error (its message and a newline on stderr),
// 2 a usage error, 3 `first` found no document, 4 a tree too deep to print.
#ifndef APPFN_TOOLS_YAMLTOOL_MODES_H_
#define APPFN_TOOLS_YAMLTOOL_MODES_H_

#include <string>

namespace appfn::yamltool {

int RunEvents(const std::string& input);     // test-suite event notation
int RunTree(const std::string& input);       // node trees as JSON
int RunFirst(const std::string& input);      // first document, written again
int RunRoundtrip(std::string input);         // every document, written again
int RunBuild(const std::string& input);      // JSON node trees, written
int RunUnmarshal(const std::string& input);  // settings record as JSON

}  // namespace appfn::yamltool

#endif  // APPFN_TOOLS_YAMLTOOL_MODES_H_
