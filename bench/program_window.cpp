#include "program_window.h"

#include <fcntl.h>
#include <spawn.h>

#include <cctype>
#include <string>
#include <vector>

#include <X11/Xutil.h>

extern char** environ;

namespace dz::bench {

namespace fs = std::filesystem;

pid_t start_program(const char* program, const fs::path& home, bool append_log) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0) continue;
    entries.push_back(entry);
  }
  for (const char* dir : {"DATA", "STATE", "CACHE", "CONFIG"}) {
    std::string lower = dir;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    entries.push_back(std::string("XDG_") + dir + "_HOME=" + (home / lower).string());
  }
  entries.push_back("HOME=" + home.string());
  std::vector<char*> envp;
  for (auto& s : entries) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (home / "program.log").c_str(),
                                   O_WRONLY | O_CREAT | (append_log ? O_APPEND : O_TRUNC), 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

::Window find_window(Display* display) {
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XTextProperty name{};
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMName(display, children[i], &name) && name.value != nullptr) {
      const std::string title(reinterpret_cast<char*>(name.value), name.nitems);
      if (title == kWindowTitle && XGetWMNormalHints(display, children[i], &hints, &supplied) &&
          (hints.flags & PMinSize) != 0) {
        found = children[i];
      }
      XFree(name.value);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool viewable(Display* display, ::Window w) {
  XWindowAttributes attrs{};
  return XGetWindowAttributes(display, w, &attrs) && attrs.map_state == IsViewable;
}

}  // namespace dz::bench
