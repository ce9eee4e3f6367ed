#pragma once

// The main window's layout rule on resizing, as a pure function of the window's outer size in
// twips. Only what the rule names moves: the upper frame's width and height, the list's width
// and height, the progress bar's width and top, the list's column widths and the lower frame's
// width and top. A window not wider than 1500 twips is not laid out across, one not higher than
// 7300 twips not down; what is not laid out keeps its last value (an empty optional here).
// Values are single precision, as the rule computes them.

#include <array>
#include <optional>

namespace mainwindow {

struct LayoutInput {
    float width = 0;      // the window's outer width
    float height = 0;     // the window's outer height
    float frameLeft = 0;  // the upper frame's left and top in the client area
    float frameTop = 0;
    float listLeft = 0;  // the list's left and top inside the upper frame
    float listTop = 0;
    float progressHeight = 0;
    bool progressVisible = false;
    bool autoColumns = true;  // "Auto resize file list columns" checked
};

struct LayoutResult {
    // Across (width > 1500).
    std::optional<float> frameWidth;  // both frames
    std::optional<float> listWidth;   // the list and the progress bar
    std::optional<float> column1;     // always 250 when laid out across
    // Columns 2 to 5, only with automatic column sizing and a list wider than 4500.
    std::optional<std::array<float, 4>> columns2to5;
    // Down (height > 7300).
    std::optional<float> upperFrameHeight;
    std::optional<float> progressTop;
    std::optional<float> listHeight;  // only when the upper frame is higher than 2000
    std::optional<float> lowerFrameTop;
};

LayoutResult ComputeLayout(const LayoutInput& in);

}  // namespace mainwindow
