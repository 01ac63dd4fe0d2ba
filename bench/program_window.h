// Starting the real program in a home of its own and finding its main window on the X server,
// for the benchmarks that watch the window from outside (first paint, the 3D view, the idle
// window), and what they share: a kept download list, the CPU time of the program's processes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include <X11/Xlib.h>

namespace dz::bench {

inline constexpr const char* kWindowTitle = "DiroZadorira - Multi-Segmented 3D Download Manager";

// Starts `program` with HOME and the XDG folders under `home`, its output going to
// home/program.log (appended when `append_log`, otherwise started afresh). -1 when it cannot start.
pid_t start_program(const char* program, const std::filesystem::path& home, bool append_log);

// The program's main window (the one with its title and a minimum size), or 0 while there is none.
::Window find_window(Display* display);

bool viewable(Display* display, ::Window w);

// A left click at a point of the window.
void click(Display* display, ::Window w, int x, int y);

// How many colours the window shows: a few while the page is still loading, many once it has
// drawn.
std::size_t colours_shown(Display* display, ::Window w);

// Writes what the window shows as a binary PPM picture.
void save_picture(Display* display, ::Window w, const char* path);

// A list the user kept from earlier runs, written as the program's state file in `data_dir`:
// `count` finished, paused and failed downloads of four chunks each, none of which starts a
// transfer.
void write_kept_list(const std::filesystem::path& data_dir, const std::filesystem::path& downloads,
                     int count);

// Clock ticks of user + system time of `root` and all of its descendants, by process name.
std::map<std::string, long> cpu_ticks(pid_t root);

}  // namespace dz::bench
