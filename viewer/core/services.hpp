#pragma once

#include "viewer/core/desktop.hpp"

namespace vt::viewer {

// Everything by which the viewer's actions reach outside its own state. Production values by
// default; tests replace members with recorders or fakes.
struct ViewerServices {
  DesktopServices desktop;
};

}  // namespace vt::viewer
