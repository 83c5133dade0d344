/*
 * Hands the process arguments to cli_main and returns its status.
 */
#include "engine/app/entry.hpp"

int main(int argc, char** argv) {
  return vt::app::cli_main(argc, argv);
}
