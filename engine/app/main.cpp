#include "shared/console.hpp"

int main() {
  vt::err_line("vorne-ti: not built yet");
  return 1;
}
