#include "uInstallerStyle.h"

#include "uStyleBook.h"

namespace installer {

void FillInstallerStyle(qz::TStyleBook& Resources) {
  qz::SetSheets(
      Resources,
      {{"AppListBoxItemStyle",
        "& { background: transparent; border: none; }"
        " & #Content { background: white; border: 1px solid #FFE6E6E6; border-radius: 1px; }"
        " & #Content:hover { border: 2px solid #FF4AA5EC; }"
        " & #IconFrame { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #FFF4F4F4, stop: 1 #FFE0E0E0);"
        " border: 1px solid #FFAAAAAA; border-radius: 3px; }"
        " & #AppName, & #AppSize, & #VersionName, & #Status { background: transparent; border: none; }"
        " & #Progress { background: white; border: 1px solid @Brush_BG2Stroke; border-radius: 2px; }"
        " & #Progress::chunk { background: @Brush_BG2Fill; }"},
       {"CheckBoxStyle1",
        "& { background: transparent; spacing: 0px; }"
        " &::indicator { width: 14px; height: 14px; border: 1px solid #FF8A8A8A; border-radius: 2px; background: white; }"
        " &::indicator:checked { border: 1px solid @Brush_BGStroke; background: @Brush_BG2Fill; }"
        " &::indicator:disabled { border: 1px solid #FFCCCCCC; }"},
       {"ListBoxStyle3", "& { background: white; border: 1px solid #FFE6E6E6; }"},
       {"LoadingStyle", "& { background: rgba(43, 43, 43, 230); border-radius: 8px; } & QLabel { color: white; }"}});
}

}  // namespace installer
