/*
 * Computes the main window's layout in twips from its outer size: the frame and list widths, the
 * list's column widths, the upper frame and list heights, the progress bar's top and the lower
 * frame's top. A width or height at or under its minimum leaves that dimension's fields of the
 * result as default-constructed.
 */
#include "layout.h"

namespace mainwindow {

namespace {

constexpr float kMinLayoutWidth = 1500;
constexpr float kMinLayoutHeight = 7300;
constexpr float kRightAllowance = 100;
constexpr float kLowerFrameAllowance = 4400;  // lower frame, status bar and frame edges
constexpr float kColumn1Width = 250;
constexpr float kMinAutoColumnsWidth = 4500;
constexpr float kMinListHeightFrame = 2000;
constexpr float kListBottomMargin = 250;
constexpr float kProgressFromFrameBottom = 350;
constexpr float kFrameGap = 300;

}  // namespace

LayoutResult ComputeLayout(const LayoutInput& in) {
    LayoutResult out;
    if (in.width > kMinLayoutWidth) {
        const float frameWidth = in.width - 2 * in.frameLeft - kRightAllowance;
        const float listWidth = frameWidth - 2 * in.listLeft;
        out.frameWidth = frameWidth;
        out.listWidth = listWidth;
        out.column1 = kColumn1Width;
        // Example: listWidth 10000 gives 4450, 3000, 1000 and 900; with column 1's 250 they total
        // 9600.
        if (in.autoColumns && listWidth > kMinAutoColumnsWidth) {
            // The five columns then fill the list but for 400 twips.
            out.columns2to5 =
                std::array<float, 4>{listWidth * 0.47f - kColumn1Width, listWidth * 0.3f,
                                     listWidth * 0.1f, listWidth * 0.13f - 400};
        }
    }
    if (in.height > kMinLayoutHeight) {
        const float frameHeight = in.height - in.frameTop - kLowerFrameAllowance;
        out.upperFrameHeight = frameHeight;
        out.progressTop = frameHeight - kProgressFromFrameBottom;
        if (frameHeight > kMinListHeightFrame) {
            float listHeight = frameHeight - in.listTop - kListBottomMargin;
            // The list gives up the progress bar's height only while the bar is shown.
            if (in.progressVisible) listHeight -= in.progressHeight;
            out.listHeight = listHeight;
        }
        out.lowerFrameTop = in.frameTop + frameHeight + kFrameGap;
    }
    return out;
}

}  // namespace mainwindow
