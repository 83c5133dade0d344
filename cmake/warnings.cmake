# Linked by our own targets only; third-party headers come in as system includes.
add_library(vt_warnings INTERFACE)
target_compile_options(vt_warnings INTERFACE
  -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
  -Wnull-dereference -Wimplicit-fallthrough)
