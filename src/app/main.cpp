// Entry point of the desktop program. It takes no command-line options.
#include "app/panic.h"
#include "app/run.h"

int main() {
  dz::install_panic_handler(nullptr);
  dz::exit_process(dz::run());
}
