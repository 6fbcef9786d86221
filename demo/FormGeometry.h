#pragma once
// The form's geometry, in pixels at 96 per inch: the window's place and client size, the heights
// of the parts that keep theirs when it is resized, and every control's rectangle in its parent.
// It is written here only: both views place their controls from it, the tests of both views
// check what they show against it, and the window scripts (scripts/ci-demo.sh,
// scripts/ci-windows-demo.sh) read the rows of kFormControls to find what they click.
#include <array>
#include <stdexcept>
#include <string_view>

namespace spawnlink::demo {

// The window's outer position on the screen.
inline constexpr int kFormLeft = 197;
inline constexpr int kFormTop = 107;
// The window's client area.
inline constexpr int kFormClientWidth = 688;
inline constexpr int kFormClientHeight = 453;
// The panel on top and the error box at the bottom keep their heights; the output box between
// them takes the rest.
inline constexpr int kPanelHeight = 65;
inline constexpr int kErrorBoxHeight = 181;
// A pane within its box: left, top, and what the box keeps right and below (the left margin).
inline constexpr int kPaneLeft = 2;
inline constexpr int kPaneTop = 14;

// A control's rectangle in its parent, by the control's name in the form.
struct TControlRect {
  std::string_view Name;
  int Left;
  int Top;
  int Width;
  int Height;
};

// Every control at the form's own size: the panel and the boxes in the window, the rest in the
// panel. The labels size themselves to their captions from here; a closed list is as high as
// the system makes it.
inline constexpr std::array<TControlRect, 13> kFormControls = {{
    {"Panel1", 0, 0, 688, 65},
    {"Label1", 8, 16, 41, 12},
    {"Label2", 8, 40, 39, 12},
    {"Edit1", 64, 8, 305, 20},
    {"Edit2", 64, 40, 305, 20},
    {"Button1", 520, 8, 75, 25},
    {"Button2", 600, 8, 75, 25},
    {"Button3", 520, 40, 75, 25},
    {"Button4", 600, 40, 75, 25},
    {"Edit3", 376, 8, 137, 20},
    {"ComboBox1", 376, 40, 137, 20},
    {"GroupBox1", 0, 65, 688, 207},
    {"GroupBox2", 0, 272, 688, 181},
}};

// The row of the control named `Name`; throws std::invalid_argument for a name the form does not
// have (a compile error where it is evaluated as a constant).
constexpr const TControlRect& FormControl(std::string_view Name) {
  for (const TControlRect& control : kFormControls) {
    if (control.Name == Name) return control;
  }
  throw std::invalid_argument("the form has no such control");
}

// The smallest the window's client area can be made: wide enough for every control of the
// panel, with the margin that the panel keeps on its left on its right too, and high enough for
// the panel, the error box and a few rows of output.
inline constexpr int kOutputBoxMinHeight = 110;
constexpr int FormMinClientWidth() {
  int right = 0;
  for (const TControlRect& control : kFormControls) {
    if (control.Name == "Panel1" || control.Name.starts_with("GroupBox")) continue;
    right = right > control.Left + control.Width ? right : control.Left + control.Width;
  }
  return right + FormControl("Label1").Left;
}
inline constexpr int kFormMinClientWidth = FormMinClientWidth();
inline constexpr int kFormMinClientHeight = kPanelHeight + kOutputBoxMinHeight + kErrorBoxHeight;

}  // namespace spawnlink::demo
