// What the real window costs while nothing changes: CPU use of the web process and of the whole
// program, the window's repaints and the web process's memory, with a kept list of downloads
// none of which runs, in three states one after the other: the 3D view open and turning (as the
// program starts), open with its turning switched off, and closed. Run it under an X server and a
// session bus; bench/idle_window.sh does both.
//
//   dz_idle_window <program> [seconds per measurement] [downloads] [pictures folder]
//
// The buttons are pressed where the 3D panel's button bar sits, at the panel's top right; a
// picture of each state goes to the pictures folder, to check that the clicks hit.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "display/fake_bus_service.h"
#include "program_window.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using dz::bench::click;
using dz::bench::colours_shown;
using dz::bench::cpu_ticks;
using dz::bench::find_window;
using dz::bench::save_picture;
using dz::bench::start_program;
using dz::bench::viewable;

// From the window's right edge and top: the centres of the 3D panel's close and auto-rotate
// buttons (16 px of row margin, 16 px of inset, 36 px from one 32 px button to the next).
constexpr int kCloseFromRight = 55;
constexpr int kTurnFromRight = kCloseFromRight + 4 * 36;
constexpr int kButtonBarY = 101;

constexpr const char* kWebProcess = "WebKitWebProces";  // as /proc cuts the name

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// Resident memory of the program's web process in KiB (0 when there is none).
long web_rss_kib(pid_t program) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    std::string line, name;
    long ppid = 0, rss = 0;
    while (std::getline(status, line)) {
      if (line.rfind("Name:\t", 0) == 0) name = line.substr(6);
      if (line.rfind("PPid:\t", 0) == 0) ppid = std::atol(line.c_str() + 6);
      if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
    }
    if (name == kWebProcess && ppid == program) return rss;
  }
  return 0;
}

// Moves the pointer to the window's bottom left corner, where it points at nothing: a tooltip or
// a hover look left showing would be drawn and measured too.
void park_pointer(Display* display, ::Window w) {
  XWindowAttributes attrs{};
  XGetWindowAttributes(display, w, &attrs);
  int sx = 0, sy = 0;
  ::Window child;
  XTranslateCoordinates(display, w, DefaultRootWindow(display), 2, attrs.height - 2, &sx, &sy,
                        &child);
  XTestFakeMotionEvent(display, -1, sx, sy, CurrentTime);
  XFlush(display);
}

void press(Display* display, ::Window w, int x, int y) {
  click(display, w, x, y);
  park_pointer(display, w);
}

struct Sample {
  double seconds = 0;
  long frames = 0;
  long rss_kib = 0;
  std::map<std::string, long> ticks;
};

// Counts the window's repaints and the CPU used while `seconds` pass.
Sample measure(Display* display, ::Window w, int damage_base, pid_t program, int seconds) {
  Damage damage = XDamageCreate(display, w, XDamageReportNonEmpty);
  XSync(display, False);
  const auto before = cpu_ticks(program);
  const auto start = Clock::now();
  Sample sample;
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == damage_base + XDamageNotify) {
        ++sample.frames;
        XDamageSubtract(display, damage, None, None);
      }
    }
    std::this_thread::sleep_for(2ms);
  }
  sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& [name, t] : cpu_ticks(program)) {
    const auto it = before.find(name);
    sample.ticks[name] = t - (it != before.end() ? it->second : 0);
  }
  sample.rss_kib = web_rss_kib(program);
  XDamageDestroy(display, damage);
  return sample;
}

void report(const char* label, const Sample& s) {
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  const auto share = [&](long ticks) {
    return 100.0 * static_cast<double>(ticks) / hz / s.seconds;
  };
  long all = 0;
  for (const auto& [name, t] : s.ticks) all += t;
  const auto web = s.ticks.find(kWebProcess);
  std::printf("%-22s web %6.1f %%  all %6.1f %% of one core  %5.1f frames/s  web rss %4ld MiB\n",
              label, share(web != s.ticks.end() ? web->second : 0), share(all),
              static_cast<double>(s.frames) / s.seconds, s.rss_kib / 1024);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(
        "usage: dz_idle_window <program> [seconds per measurement] [downloads] "
        "[pictures folder]\n",
        stderr);
    return 2;
  }
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  const int downloads = argc > 3 ? std::max(0, std::atoi(argv[3])) : 20;
  const fs::path pictures = argc > 4 ? fs::path(argv[4]) : fs::path();
  if (!pictures.empty()) fs::create_directories(pictures);
  Display* display = XOpenDisplay(nullptr);
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  int damage_base = 0, damage_error = 0;
  if (display == nullptr || !XDamageQueryExtension(display, &damage_base, &damage_error)) {
    std::fputs("needs an X server with the DAMAGE extension\n", stderr);
    return 2;
  }
  char home_template[] = "/tmp/dz-idle-window-XXXXXX";
  const fs::path home = mkdtemp(home_template);
  dz::bench::write_kept_list(home / "data/DiroZadorira", home / "Downloads", downloads);
  dz::test::FakeTrayWatcher tray;

  const pid_t program = start_program(argv[1], home, false);
  ::Window w = 0;
  const bool up = program > 0 && eventually([&] { return (w = find_window(display)) != 0; }, 60s) &&
                  eventually([&] { return viewable(display, w); }, 30s);
  // The page loads, compiles its shaders and settles first.
  if (!up || !eventually([&] { return colours_shown(display, w) > 2000; }, 180s)) {
    std::fprintf(stderr, "the window did not show the page (see %s)\n",
                 (home / "program.log").c_str());
    if (program > 0) kill(program, SIGKILL);
    return 1;
  }
  XWindowAttributes attrs{};
  XGetWindowAttributes(display, w, &attrs);
  std::printf("window %dx%d, %d downloads in the list, none running, %d s per measurement\n",
              attrs.width, attrs.height, downloads, seconds);
  const auto picture = [&](const char* name) {
    if (!pictures.empty()) save_picture(display, w, (pictures / name).c_str());
  };
  park_pointer(display, w);
  std::this_thread::sleep_for(10s);
  picture("turning.ppm");
  report("3D view open, turning", measure(display, w, damage_base, program, seconds));

  press(display, w, attrs.width - kTurnFromRight, kButtonBarY);
  std::this_thread::sleep_for(5s);
  picture("still.ppm");
  report("3D view open, still", measure(display, w, damage_base, program, seconds));

  press(display, w, attrs.width - kCloseFromRight, kButtonBarY);
  std::this_thread::sleep_for(5s);
  picture("closed.ppm");
  report("3D view closed", measure(display, w, damage_base, program, seconds));

  tray.click("Quit DiroZadorira");
  if (!eventually([&] { return waitpid(program, nullptr, WNOHANG) == program; }, 10s)) {
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
  }
  XCloseDisplay(display);
  fs::remove_all(home);
  return 0;
}
