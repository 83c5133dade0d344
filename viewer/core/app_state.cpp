/*
 * Supplies the About texts each ViewerApp starts with.
 */
#include "viewer/core/app_state.hpp"

namespace vt::viewer {

AboutInfo build_about_info() {
  // Order must match AboutInfo's fields; swapped strings would still compile.
  return AboutInfo{"Vorne Security", "Copyright (c) Vorne Security. All rights reserved.",
                   std::string(k_viewer_version), "support@vorne-ti.example"};
}

}  // namespace vt::viewer
