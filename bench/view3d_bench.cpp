// Frame rate and CPU use of the real program's window with the 3D view open on a running
// 32-chunk download, then with the window hidden (closed to the tray). Run it under an X server
// and a session bus; bench/view3d_bench.sh does both.
//
//   dz_view3d_bench <program> [seconds per measurement] [screenshot.ppm]
//
// Frames are counted as the window's repaints (X damage reports, one per painted frame); CPU is
// user + system time of the program and every process it started (the web processes).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "display/fake_bus_service.h"
#include "models/download_item.h"
#include "program_window.h"
#include "store/state_file_text.h"
#include "support/fixture_server.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

constexpr int kChunks = 32;
constexpr std::uint64_t kChunkSize = 4 << 20;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long total(const std::map<std::string, long>& ticks) {
  long sum = 0;
  for (const auto& [name, t] : ticks) sum += t;
  return sum;
}

// The download list of an earlier run: one Queued 32-chunk download of `url`.
void write_state(const fs::path& data_dir, const fs::path& downloads, const std::string& url) {
  dz::DownloadItem item;
  item.id = "0f6d1c1e-3a57-4c8e-9a43-2b1d5e7c9a10";
  item.url = url;
  item.filename = "thirty-two.bin";
  item.save_path = (downloads / item.filename).string();
  item.total_bytes = kChunks * kChunkSize;
  item.status = dz::DownloadStatus::Queued;
  item.chunks_count = kChunks;
  item.supports_ranges = true;
  for (std::uint64_t k = 0; k < kChunks; ++k) {
    item.chunks.push_back({k, k * kChunkSize, (k + 1) * kChunkSize - 1, k * kChunkSize, 0.0,
                           dz::ChunkStatus::Pending});
  }
  item.created_at = 1;
  fs::create_directories(data_dir);
  fs::create_directories(downloads);
  std::ofstream(data_dir / "downloads_state.json") << dz::state_file_text({item});
}

struct Sample {
  double seconds = 0;
  long frames = 0;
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
  const auto after = cpu_ticks(program);
  for (const auto& [name, t] : after) {
    const auto it = before.find(name);
    sample.ticks[name] = t - (it != before.end() ? it->second : 0);
  }
  XDamageDestroy(display, damage);
  return sample;
}

void close_window(Display* display, ::Window w) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = w;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, w, False, NoEventMask, &close);
  XFlush(display);
}

void report(const char* label, const Sample& s) {
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double cpu_seconds = static_cast<double>(total(s.ticks)) / hz;
  const double fps = static_cast<double>(s.frames) / s.seconds;
  std::printf("%-22s %6.1f frames/s  CPU %6.1f %% of one core", label, fps,
              100.0 * cpu_seconds / s.seconds);
  if (s.frames > 0) {
    std::printf("  (%.1f ms between frames, %.1f ms CPU per frame)", 1000.0 / fps,
                1000.0 * cpu_seconds / static_cast<double>(s.frames));
  }
  std::printf("\n");
  for (const auto& [name, t] : s.ticks) {
    std::printf("    %-26s %6.1f %%\n", name.c_str(),
                100.0 * static_cast<double>(t) / hz / s.seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: dz_view3d_bench <program> [seconds per measurement] [screenshot.ppm]\n",
               stderr);
    return 2;
  }
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  Display* display = XOpenDisplay(nullptr);
  // A hidden window's damage may go with it; a failed request about it is no failure here.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  int damage_base = 0, damage_error = 0;
  if (display == nullptr || !XDamageQueryExtension(display, &damage_base, &damage_error)) {
    std::fputs("needs an X server with the DAMAGE extension\n", stderr);
    return 2;
  }
  char home_template[] = "/tmp/dz-view3d-bench-XXXXXX";
  const fs::path home = mkdtemp(home_template);

  // Each chunk gets its first 256 KiB and then waits for ever: the download stays running, its
  // chunks partly filled.
  dz::test::FixtureServer server;
  server.serve("/thirty-two.bin", {.pattern_size = kChunks * kChunkSize, .stall_after = 256 << 10});
  write_state(home / "data/DiroZadorira", home / "Downloads", server.url("/thirty-two.bin"));
  dz::test::FakeTrayWatcher tray;

  const pid_t program = start_program(argv[1], home, false);
  ::Window w = 0;
  const bool up = program > 0 && eventually([&] { return (w = find_window(display)) != 0; }, 60s) &&
                  eventually([&] { return viewable(display, w); }, 30s) &&
                  eventually([&] { return tray.item().has_value(); }, 30s);
  const bool running = up && eventually(
                                 [&] {
                                   const auto items = dz::read_state_file(
                                       read_file(home / "data/DiroZadorira/downloads_state.json"));
                                   return items && items->size() == 1 &&
                                          (*items)[0].status == dz::DownloadStatus::Downloading;
                                 },
                                 60s);
  if (!running) {
    std::fprintf(stderr, "the program did not come up with a running download (see %s)\n",
                 (home / "program.log").c_str());
    if (program > 0) kill(program, SIGKILL);
    return 1;
  }
  XWindowAttributes attrs{};
  XGetWindowAttributes(display, w, &attrs);
  std::printf("window %dx%d, 3D view open on a running %d-chunk download, %d s per measurement\n",
              attrs.width, attrs.height, kChunks, seconds);
  // The page loads, compiles its shaders and settles first.
  if (!eventually([&] { return colours_shown(display, w) > 2000; }, 180s)) {
    std::fputs("the page did not draw within 3 minutes\n", stderr);
  }
  std::this_thread::sleep_for(10s);
  if (argc > 3) save_picture(display, w, argv[3]);
  report("shown, 3D view open", measure(display, w, damage_base, program, seconds));

  close_window(display, w);
  eventually([&] { return !viewable(display, w); }, 10s);
  std::this_thread::sleep_for(3s);
  report("hidden, 3D view open", measure(display, w, damage_base, program, seconds));

  // For comparison, the same without the 3D view: its close button sits at the top right of
  // the panel, in the window's top right corner.
  tray.click("Show DiroZadorira");
  eventually([&] { return viewable(display, w); }, 10s);
  std::this_thread::sleep_for(3s);
  click(display, w, attrs.width - 55, 101);
  std::this_thread::sleep_for(3s);
  report("shown, 3D view closed", measure(display, w, damage_base, program, seconds));
  close_window(display, w);
  eventually([&] { return !viewable(display, w); }, 10s);
  std::this_thread::sleep_for(3s);
  report("hidden, 3D view closed", measure(display, w, damage_base, program, seconds));

  tray.click("Quit DiroZadorira");
  if (!eventually([&] { return waitpid(program, nullptr, WNOHANG) == program; }, 10s)) {
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
  }
  XCloseDisplay(display);
  fs::remove_all(home);
  return 0;
}
