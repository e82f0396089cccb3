#pragma once
// The phone manager's version: registered at every start, shown in the main window, told to store pages.

#include <cstdint>

namespace phonemanager {

inline constexpr int32_t kVersionCode = 201301061;
inline constexpr char kVersionName[] = "1.0.1";

}  // namespace phonemanager
