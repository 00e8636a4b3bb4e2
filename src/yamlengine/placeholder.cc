#include "yamlengine/yamlengine.h"
namespace appfn::yamlengine {}
