// Start-up: ties the manager, the logging facility, the shell's handlers, the command dispatcher
// and the application context to the host, then runs the host's event loop on the calling (main)
// thread. Returns the exit code chosen with the tray's quit item; fatal start-up failures panic.
#pragma once

namespace dz {

int run();

}  // namespace dz
