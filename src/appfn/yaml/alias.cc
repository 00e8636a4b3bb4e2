// The library's entry points to the YAML engine. Every YAML text the system
// reads or writes goes through these, so the output layout is set in one
// place.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "appfn/yaml/yaml.h"

namespace appfn::yaml {

std::unique_ptr<yamlengine::Writer> NewEncoder(std::string* out) {
  return std::make_unique<yamlengine::Writer>(
      out, yamlengine::WriterOptions{.indent = 2});
}

std::unique_ptr<yamlengine::Reader> NewDecoder(std::string_view text) {
  return std::make_unique<yamlengine::Reader>(text);
}

std::unique_ptr<yamlengine::Reader> NewDecoder(yamlengine::StorageRef storage,
                                               std::string_view piece,
                                               int first_line, bool checked) {
  return std::make_unique<yamlengine::Reader>(std::move(storage), piece,
                                              first_line, checked);
}

errors::Error Unmarshal(std::string_view text,
                        const yamlengine::RecordSpec& record) {
  return yamlengine::Unmarshal(text, record);
}

}  // namespace appfn::yaml
