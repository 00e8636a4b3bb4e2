// unmarshal: decodes the function's settings record and prints it as JSON,
// two-space indented, fields in record order, so that decoder behaviour can
// be compared with other tools byte for byte.
#include <cstdio>
#include <string>
#include <string_view>

#include "appfn/yamlengine/yamlengine.h"
#include "json_text.h"
#include "modes.h"

namespace appfn::yamltool {
namespace {

constexpr std::string_view kSpecTypeName =
    "struct { ManagedBy string \"yaml:\\\"managedBy\\\"\"; Name string "
    "\"yaml:\\\"name\\\"\"; Namespace string \"yaml:\\\"namespace\\\"\" }";

}  // namespace

int RunUnmarshal(const std::string& input) {
  std::string managed_by, name, namespace_;
  yamlengine::RecordSpec api{
      "main.API",
      {yamlengine::RecordField{.key = "spec",
                               .type_name = kSpecTypeName,
                               .fields = {{"managedBy", &managed_by},
                                          {"name", &name},
                                          {"namespace", &namespace_}}}}};
  errors::Error err = yamlengine::Unmarshal(input, api);
  if (err) {
    std::fprintf(stderr, "%s\n", err.Message().c_str());
    return 1;
  }
  std::string out = JsonText(Json{{"spec", Json{{"managedBy", managed_by},
                                                {"name", name},
                                                {"namespace", namespace_}}}});
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace appfn::yamltool
