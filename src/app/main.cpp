// Entry point of the desktop program. It takes no command-line options.
#include "app/panic.h"
#include "app/run.h"
#include "store/known_folders.h"

int main() {
  dz::install_panic_handler(dz::KnownFolders::system().local_app_data);
  dz::exit_process(dz::run());
}
