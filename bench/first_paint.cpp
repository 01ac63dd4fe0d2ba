// Time from starting the real program to the first frame of its window that shows the page's
// content, seen from outside as the user sees it: the X server's picture of the window. Run it
// under an X server and a session bus; bench/first_paint.sh does both.
//
//   dz_first_paint <program> <runs> <downloads in the list> <seconds to watch> [pictures folder]
//
// Every repaint of the window (an X damage report) is grabbed, at a quarter of its size in each
// direction. Some seconds later the page has settled; its last frames tell which part keeps
// moving (the 3D view's scene). Outside that part, a frame counts as
//   painted  once half of its pixels equal the settled page (the page's background is there),
//   list     once all but a few of them do in the left three fifths of the window: the bars,
//            the sidebar, the list and their text, whatever the 3D view beside them does,
//   content  once all but a few of them do in the whole window, the 3D view's overlays too.
// That part is a box around everything that moved, which can span most of the window (from the
// sidebar's pulsing dot to the 3D view). So a frame also counts as
//   whole    once all but a few of the window's pixels equal the settled page, leaving out only
//            the pixels that themselves changed while settled: the 3D scene's grid, frame and
//            lights and everything around them must be there.
// Text that waits for its font counts as missing. One warm-up run comes first, so the web
// profile exists as it does from the second start of the program on.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "display/fake_bus_service.h"
#include "program_window.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using dz::bench::find_window;
using dz::bench::start_program;
using dz::bench::viewable;

constexpr int kStep = 4;                     // one pixel of each kStep x kStep square is compared
constexpr auto kSettled = 1500ms;            // the last stretch, which tells what keeps moving
constexpr double kPaintedShare = 0.5;        // of the still part equal to the settled page
constexpr double kContentShare = 0.998;      // the same, all but stray pixels
constexpr std::size_t kDrawnColours = 1000;  // in the settled frame: the page has drawn

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds poll = 100ms) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(poll);
  }
  return done();
}

struct Frame {
  double ms = 0;  // since the start of the program
  std::vector<std::uint32_t> pixels;
};

struct Grabber {
  Display* display;
  ::Window window;
  int width = 0, height = 0;  // of the sampled picture
  XImage* last = nullptr;     // the last full picture, for saving

  bool grab(Frame& frame) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(display, window, &attrs)) return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    width = attrs.width / kStep;
    height = attrs.height / kStep;
    frame.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        frame.pixels[static_cast<std::size_t>(y) * width + x] =
            static_cast<std::uint32_t>(XGetPixel(image, x * kStep, y * kStep) & 0xffffff);
      }
    }
    if (last != nullptr) XDestroyImage(last);
    last = image;
    return true;
  }

  void save(const fs::path& path) const {
    if (last == nullptr) return;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << last->width << ' ' << last->height << "\n255\n";
    for (int y = 0; y < last->height; ++y) {
      for (int x = 0; x < last->width; ++x) {
        const unsigned long p = XGetPixel(last, x, y);
        const char rgb[] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8),
                            static_cast<char>(p)};
        out.write(rgb, 3);
      }
    }
  }

  ~Grabber() {
    if (last != nullptr) XDestroyImage(last);
  }
};

struct Run {
  double window_ms = -1, mapped_ms = -1, painted_ms = -1, list_ms = -1, content_ms = -1,
         whole_ms = -1;
  double moving_share = 0;        // of the window in the box that keeps moving
  double moving_pixel_share = 0;  // of the window's pixels that changed while settled
};

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Run measure_once(Display* display, int damage_base, const char* program, const fs::path& home,
                 std::chrono::seconds watch, const fs::path& pictures) {
  Run run;
  const auto start = Clock::now();
  const pid_t pid = start_program(program, home, true);
  if (pid <= 0) return run;
  ::Window w = 0;
  if (eventually([&] { return (w = find_window(display)) != 0; }, 30s, 1ms))
    run.window_ms = since(start);
  if (w != 0 && eventually([&] { return viewable(display, w); }, 30s, 1ms)) {
    run.mapped_ms = since(start);
  }

  std::vector<Frame> frames;
  if (run.mapped_ms >= 0) {
    Grabber grabber{display, w};
    Damage damage = XDamageCreate(display, w, XDamageReportNonEmpty);
    XSync(display, False);
    bool dirty = true;  // what is there when the window appears is the first frame
    int saved = 0;
    double next_save = 0;
    while (Clock::now() - start < watch) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == damage_base + XDamageNotify) dirty = true;
      }
      if (dirty) {
        dirty = false;
        XDamageSubtract(display, damage, None, None);
        Frame frame;
        frame.ms = since(start);
        if (grabber.grab(frame)) {
          // Pictures of the start, at most one per 100 ms, for a person to look at.
          if (!pictures.empty() && frame.ms >= next_save) {
            char name[64];
            std::snprintf(name, sizeof name, "frame-%02d-%05.0fms.ppm", saved++, frame.ms);
            grabber.save(pictures / name);
            next_save = frame.ms + 100;
          }
          frames.push_back(std::move(frame));
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    if (!pictures.empty()) grabber.save(pictures / "settled.ppm");
    XDamageDestroy(display, damage);

    // A page that has drawn shows many colours; a last frame with few is still the bare
    // background, and the run says nothing (watch longer).
    const auto colours = [](const Frame& f) {
      std::vector<std::uint32_t> c = f.pixels;
      std::sort(c.begin(), c.end());
      return static_cast<std::size_t>(std::unique(c.begin(), c.end()) - c.begin());
    };
    if (!frames.empty() && colours(frames.back()) >= kDrawnColours) {
      // What moves during the settled stretch, as a box around every pixel that changed.
      const Frame& last = frames.back();
      const double settled_from =
          last.ms - std::chrono::duration<double, std::milli>(kSettled).count();
      const int width = grabber.width, height = grabber.height;
      int x0 = width, y0 = height, x1 = -1, y1 = -1;
      std::vector<bool> changed(last.pixels.size(), false);
      for (const Frame& f : frames) {
        if (f.ms < settled_from || f.pixels.size() != last.pixels.size()) continue;
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const auto i = static_cast<std::size_t>(y) * width + x;
            if (f.pixels[i] == last.pixels[i]) continue;
            changed[i] = true;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
          }
        }
      }
      const auto moving = [&](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
      std::size_t still = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) still += moving(x, y) ? 0 : 1;
      }
      run.moving_share = 1.0 - static_cast<double>(still) / (static_cast<double>(width) * height);
      const auto whole_still =
          static_cast<std::size_t>(std::count(changed.begin(), changed.end(), false));
      run.moving_pixel_share =
          1.0 - static_cast<double>(whole_still) / static_cast<double>(changed.size());
      const int list_width = width * 3 / 5;
      std::size_t list_still = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < list_width; ++x) list_still += moving(x, y) ? 0 : 1;
      }
      // Content that goes away again was not there yet.
      const auto reached = [](double& ms, double at, bool now) {
        ms = now ? (ms < 0 ? at : ms) : -1;
      };
      for (const Frame& f : frames) {
        if (f.pixels.size() != last.pixels.size() || still == 0 || list_still == 0) continue;
        std::size_t equal = 0, list_equal = 0, whole_equal = 0;
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const auto i = static_cast<std::size_t>(y) * width + x;
            if (changed[i] || f.pixels[i] != last.pixels[i]) continue;
            ++whole_equal;
            if (moving(x, y)) continue;
            ++equal;
            if (x < list_width) ++list_equal;
          }
        }
        const double share = static_cast<double>(equal) / static_cast<double>(still);
        const double list_share = static_cast<double>(list_equal) / static_cast<double>(list_still);
        if (run.painted_ms < 0 && share >= kPaintedShare) run.painted_ms = f.ms;
        reached(run.list_ms, f.ms, list_share >= kContentShare);
        reached(run.content_ms, f.ms, share >= kContentShare);
        reached(run.whole_ms, f.ms,
                whole_still > 0 &&
                    static_cast<double>(whole_equal) / static_cast<double>(whole_still) >=
                        kContentShare);
      }
    }
  }

  kill(pid, SIGTERM);
  if (!eventually([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 10s, 10ms)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // The web processes end with their parent; give them a moment so the next run starts alone.
  std::this_thread::sleep_for(500ms);
  return run;
}

double median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return d < 0; }), v.end());
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs(
        "usage: dz_first_paint <program> <runs> <downloads in the list> <seconds to watch> "
        "[pictures folder]\n",
        stderr);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[2]));
  const int downloads = std::max(0, std::atoi(argv[3]));
  const std::chrono::seconds watch(std::max(2, std::atoi(argv[4])));
  const fs::path pictures = argc > 5 ? fs::path(argv[5]) : fs::path();
  Display* display = XOpenDisplay(nullptr);
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  int damage_base = 0, damage_error = 0;
  if (display == nullptr || !XDamageQueryExtension(display, &damage_base, &damage_error)) {
    std::fputs("needs an X server with the DAMAGE extension\n", stderr);
    return 2;
  }
  char home_template[] = "/tmp/dz-first-paint-XXXXXX";
  const fs::path home = mkdtemp(home_template);
  dz::bench::write_kept_list(home / "data/DiroZadorira", home / "Downloads", downloads);
  dz::test::FakeTrayWatcher tray;

  std::printf("%d downloads in the list; times in ms from the start of the program\n", downloads);
  std::printf("%-8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "run", "window", "mapped", "painted",
              "list", "content", "whole", "moving", "moved px");
  std::vector<double> window, mapped, painted, list, content, whole;
  for (int i = 0; i <= runs; ++i) {
    const bool warm_up = i == 0;
    fs::path folder;
    if (!pictures.empty() && i == runs) {
      folder = pictures;
      fs::create_directories(folder);
    }
    const Run r = measure_once(display, damage_base, argv[1], home, watch, folder);
    std::printf("%-8s %8.0f %8.0f %8.0f %8.0f %8.0f %8.0f %7.0f%% %7.0f%%\n",
                warm_up ? "warm-up" : std::to_string(i).c_str(), r.window_ms, r.mapped_ms,
                r.painted_ms, r.list_ms, r.content_ms, r.whole_ms, 100 * r.moving_share,
                100 * r.moving_pixel_share);
    std::fflush(stdout);
    if (warm_up) continue;
    window.push_back(r.window_ms);
    mapped.push_back(r.mapped_ms);
    painted.push_back(r.painted_ms);
    list.push_back(r.list_ms);
    content.push_back(r.content_ms);
    whole.push_back(r.whole_ms);
  }
  std::printf("%-8s %8.0f %8.0f %8.0f %8.0f %8.0f %8.0f\n", "median", median(window),
              median(mapped), median(painted), median(list), median(content), median(whole));
  XCloseDisplay(display);
  if (pictures.empty()) fs::remove_all(home);
  return 0;
}
