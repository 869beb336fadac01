// The main window's placement from the registry's "WindowPos" text.
#pragma once

#include <string_view>

namespace workspace {

inline constexpr std::string_view kDefaultWindowPos = "-1,-1,565,350";

struct TPlacement {
    int left = -1;
    int top = -1;
    int width = 565;
    int height = 350;
};

// Fields split at ",", empty fields skipped (so later fields move up); a
// field that is not a number keeps its own default. Then clamped to the
// screen, keeping 28 pixels free at the bottom, with -1 as the floor.
TPlacement ClampPlacement(std::string_view windowPos, int screenWidth, int screenHeight);

// "WindowState": 0 normal, 1 minimised, 2 maximised; anything else reads 0.
int WindowStateValue(int stored);

} // namespace workspace
