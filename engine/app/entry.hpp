#pragma once

namespace vt::app {

// The program: parses the command line (help, version and usage errors end the process there),
// runs it, and returns the exit status: 0, or 1 after the error report on stderr.
int cli_main(int argc, char** argv);

}  // namespace vt::app
