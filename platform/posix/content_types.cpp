#include "tarvel/platform/content_types.h"

namespace tarvel::platform {

// The desktop's shared MIME database says nothing about the types a web server should send; the
// programs' own lists stand alone.
std::vector<std::pair<std::string, std::string>> registered_content_types() { return {}; }

}  // namespace tarvel::platform
