// Starting the real program in a home of its own and finding its main window on the X server,
// for the benchmarks that watch the window from outside (first paint, the 3D view).
#pragma once

#include <sys/types.h>

#include <filesystem>

#include <X11/Xlib.h>

namespace dz::bench {

inline constexpr const char* kWindowTitle = "DiroZadorira - Multi-Segmented 3D Download Manager";

// Starts `program` with HOME and the XDG folders under `home`, its output going to
// home/program.log (appended when `append_log`, otherwise started afresh). -1 when it cannot start.
pid_t start_program(const char* program, const std::filesystem::path& home, bool append_log);

// The program's main window (the one with its title and a minimum size), or 0 while there is none.
::Window find_window(Display* display);

bool viewable(Display* display, ::Window w);

}  // namespace dz::bench
