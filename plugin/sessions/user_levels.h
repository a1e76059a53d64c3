#pragma once
// The access levels that a session's credentials give it against the users list.
#include <cstdint>

namespace tarvel::plugin {

// With an empty users list everybody is administrator.
constexpr std::int32_t kLevelGuest = 0;
constexpr std::int32_t kLevelAdmin = 1;
constexpr std::int32_t kLevelUser = 2;

}  // namespace tarvel::plugin
