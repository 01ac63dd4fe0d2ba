// First: the Xlib macros that program_window.h brings in would break it.
#include "base/ascii.h"
#include "models/download_item.h"

#include "program_window.h"
#include "store/state_file_text.h"

#include <fcntl.h>
#include <spawn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// start_program reads this to copy the caller's environment before rewriting HOME and the XDG
// folders.
extern char** environ;

namespace dz::bench {

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which
// cpu_ticks skips because it finds no parentheses in it.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

pid_t start_program(const char* program, const fs::path& home, bool append_log) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Drops every inherited HOME and XDG_ entry so the program sees only the folders set below,
    // never the caller's own.
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0) continue;
    entries.push_back(entry);
  }
  // Each of the four XDG variables points at a folder under home derived from its name, so all of
  // the program's data, state, cache and settings stay inside that home.
  for (const char* dir : {"DATA", "STATE", "CACHE", "CONFIG"}) {
    entries.push_back(std::string("XDG_") + dir +
                      "_HOME=" + (home / ascii::to_lower(dir)).string());
  }
  entries.push_back("HOME=" + home.string());
  // envp points into the strings held by entries, so entries must stay alive until posix_spawn has
  // run; the list ends with a null pointer.
  std::vector<char*> envp;
  for (auto& s : entries) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptor 1 is opened on program.log: O_TRUNC starts the log afresh, O_APPEND
  // keeps earlier output when the program is started again in the same home.
  posix_spawn_file_actions_addopen(&actions, 1, (home / "program.log").c_str(),
                                   O_WRONLY | O_CREAT | (append_log ? O_APPEND : O_TRUNC), 0644);
  // Descriptor 2 becomes a copy of 1, so standard error lands in the same log as standard output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = -1;
  // On any spawn failure pid is set back to -1, the value callers test for a program that could
  // not start.
  if (posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

::Window find_window(Display* display) {
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  // Only the root window's direct children are searched; if the query fails there is no window to
  // report.
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XTextProperty name{};
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMName(display, children[i], &name) && name.value != nullptr) {
      const std::string title(reinterpret_cast<char*>(name.value), name.nitems);
      // Both the exact title and a minimum-size hint are required; a window with the title but no
      // PMinSize is passed over, and the first match ends the loop.
      if (title == kWindowTitle && XGetWMNormalHints(display, children[i], &hints, &supplied) &&
          (hints.flags & PMinSize) != 0) {
        found = children[i];
      }
      // The name text is freed whether or not it matched.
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

void click(Display* display, ::Window w, int x, int y) {
  int sx = 0, sy = 0;
  ::Window child;
  // XTest moves the pointer in root coordinates, so the point in the window is translated to the
  // root first.
  XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &sx, &sy, &child);
  XTestFakeMotionEvent(display, -1, sx, sy, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

std::size_t colours_shown(Display* display, ::Window w) {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(display, w, &attrs)) return 0;
  XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::set<unsigned long> colours;
  // Every second pixel in each direction is sampled, a quarter of the window, which is enough to
  // tell a few colours from thousands.
  for (int y = 0; y < attrs.height; y += 2) {
    for (int x = 0; x < attrs.width; x += 2) colours.insert(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return colours.size();
}

void save_picture(Display* display, ::Window w, const char* path) {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(display, w, &attrs)) return;
  XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (image == nullptr) return;
  std::ofstream out(path, std::ios::binary);
  // Binary PPM header: width, height and a maximum of 255, followed by three bytes per pixel.
  out << "P6\n" << attrs.width << ' ' << attrs.height << "\n255\n";
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // Red is taken from bits 16 to 23 of the pixel value, green from 8 to 15 and blue from 0 to
      // 7.
      const char rgb[] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8),
                          static_cast<char>(p)};
      out.write(rgb, 3);
    }
  }
  XDestroyImage(image);
}

void write_kept_list(const fs::path& data_dir, const fs::path& downloads, int count) {
  std::vector<dz::DownloadItem> items;
  constexpr dz::DownloadStatus kStatuses[] = {
      dz::DownloadStatus::Completed, dz::DownloadStatus::Paused, dz::DownloadStatus::Failed};
  for (int i = 0; i < count; ++i) {
    dz::DownloadItem item;
    char id[64];
    // The index fills the last twelve digits, so i = 7 gives an id ending in -000000000007,
    // distinct per item.
    std::snprintf(id, sizeof id, "0f6d1c1e-3a57-4c8e-9a43-%012d", i);
    item.id = id;
    item.filename = "file-" + std::to_string(i) + ".iso";
    item.url = "http://127.0.0.1:9/" + item.filename;
    item.save_path = (downloads / item.filename).string();
    item.total_bytes = 8ull << 20;
    // Items cycle Completed, Paused, Failed; no item is Queued.
    item.status = kStatuses[i % 3];
    item.downloaded_bytes =
        item.status == dz::DownloadStatus::Completed ? item.total_bytes : item.total_bytes / 3;
    if (item.status == dz::DownloadStatus::Failed) item.error_message = "Connection refused";
    item.chunks_count = 4;
    item.supports_ranges = true;
    const std::uint64_t size = item.total_bytes / 4;
    for (std::uint64_t k = 0; k < 4; ++k) {
      // Completed items have all four chunks done, the others only chunk 0; with 8 MiB in total
      // each chunk is 2 MiB, so chunk 1 spans bytes 2097152 to 4194303.
      const bool done = item.status == dz::DownloadStatus::Completed || k == 0;
      item.chunks.push_back({k, k * size, (k + 1) * size - 1, done ? (k + 1) * size : k * size, 0.0,
                             done ? dz::ChunkStatus::Completed : dz::ChunkStatus::Pending});
    }
    item.created_at = 1700000000000 + i;
    if (item.status == dz::DownloadStatus::Completed) item.completed_at = item.created_at + 1000;
    items.push_back(std::move(item));
  }
  fs::create_directories(data_dir);
  fs::create_directories(downloads);
  std::ofstream(data_dir / "downloads_state.json") << dz::state_file_text(items);
}

std::map<std::string, long> cpu_ticks(pid_t root) {
  std::map<int, int> parent;
  std::map<int, std::pair<std::string, long>> stat;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = read_file(entry.path() / "stat");
    // The process name sits between the first '(' and the last ')' and may itself hold spaces or
    // parentheses, so fields are split only after the closing one.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::vector<std::string> fields;
    std::string field;
    // Skipping ") " makes fields[0] the state, fields[1] the parent pid, and fields[11] and
    // fields[12] the user and system ticks.
    for (char c : text.substr(close + 2)) {
      if (c == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    if (fields.size() < 13) continue;
    const int pid = std::stoi(name);
    parent[pid] = std::stoi(fields[1]);
    stat[pid] = {text.substr(open + 1, close - open - 1),
                 std::stol(fields[11]) + std::stol(fields[12])};
  }
  std::map<std::string, long> ticks;
  for (const auto& [pid, s] : stat) {
    // Climbs the parent chain until pid 1 or an unknown parent (0); root itself matches at once,
    // so its own time is counted with its descendants'.
    for (int p = pid; p > 1; p = parent.count(p) != 0 ? parent[p] : 0) {
      if (p == root) {
        ticks[s.first] += s.second;
        break;
      }
    }
  }
  return ticks;
}

}  // namespace dz::bench
