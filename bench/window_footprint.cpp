// The window zorvbsl measured without a person: created exactly as zorvbsl
// creates it, on whatever platform QT_QPA_PLATFORM names (offscreen for the
// figures in docs/QUALITY.md). Driven by bench/footprint.py.
//
//   window_footprint startup [PORT]   shown (first paint) with its port list filled, then exit
//   window_footprint update PORT      press Start on PORT, wait for the run's end
//   window_footprint latency PORT     the same, with the window's thread probed: a
//                                     call posted to it every 20 ms from another
//                                     thread, timed from posting to handling
//
// Each mode prints one line of "key=value" figures. Start-up time counts from
// ZORV_BENCH_T0_NS (CLOCK_MONOTONIC, set by the caller just before it started
// this process) when given, else from the entry to main. The update's CPU time
// is the process's own (getrusage) from the press of Start to the run's end;
// the caller reads the whole process's figures from outside as well. The
// latency mode also gives the window thread's own CPU time (RUSAGE_THREAD)
// over the run, and how long the probes waited for the window's thread.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "MainWindow.h"

using namespace zorv;

namespace {
// How often the driver looks at the window. Part of the measured process, so
// kept slow enough to stay out of the CPU figure (a few wakeups a second).
constexpr int kWatchMs = 250;
constexpr int kGiveUpMs = 15 * 60 * 1000;
constexpr int kExitBadUsage = 2;
constexpr int kExitRunFailed = 1;
constexpr std::int64_t kNsPerMs = 1000000;
// How often the latency mode posts a probe to the window's thread: often
// enough to catch a stall of a few tens of milliseconds.
constexpr int kProbeMs = 20;

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 * kNsPerMs + ts.tv_nsec;
}

double CpuSeconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// A message box on screen: the run asked something or went wrong.
QMessageBox* VisibleMessage() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) return box;
  }
  return nullptr;
}

// Calls back once the window's first paint is over (from the event loop,
// so the paint has finished): shown means drawn, not only mapped.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(std::function<void()> after) : after_(std::move(after)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, this, after_);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> after_;
  bool seen_ = false;
};

int Usage() {
  std::fprintf(stderr, "usage: window_footprint startup [PORT] | window_footprint update|latency PORT\n");
  return kExitBadUsage;
}
}  // namespace

int main(int argc, char** argv) {
  const std::int64_t mainNs = MonotonicNs();
  std::int64_t t0Ns = mainNs;
  if (const char* given = std::getenv("ZORV_BENCH_T0_NS")) t0Ns = std::strtoll(given, nullptr, 10);

  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  const bool startup = mode == "startup";
  const bool latency = mode == "latency";
  if (!startup && ((mode != "update" && !latency) || argc != 3)) return Usage();
  if (startup && argc > 3) return Usage();

  // As zorvbsl: the window sees its own command line, here only the port.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QStringList arguments;
  if (argc == 3) arguments << "--add-port" << QString::fromLocal8Bit(argv[2]);
  zorv::window::MainWindow window(arguments);
  // The controls the driver works, found by their object names.
  auto* const portList = window.findChild<QComboBox*>("portList");
  auto* const startButton = window.findChild<QPushButton*>("startButton");
  auto* const progressBar = window.findChild<QProgressBar*>("progressBar");
  auto* const runStartTimer = window.findChild<QTimer*>("runStartTimer");
  if (!portList || !startButton || !progressBar || !runStartTimer) {
    std::fprintf(stderr, "window_footprint: the window lacks a control the driver works\n");
    return kExitRunFailed;
  }
  window.show();

  if (startup) {
    // The list is filled while the window is first shown; the figure is
    // taken right after the window's first paint.
    PaintWatch painted([&] {
      const std::int64_t now = MonotonicNs();
      const int ports = portList->count();
      std::printf("shown_ms=%.1f from_main_ms=%.1f ports=%d visible=%d\n",
                  static_cast<double>(now - t0Ns) / kNsPerMs, static_cast<double>(now - mainNs) / kNsPerMs, ports,
                  window.isVisible() ? 1 : 0);
      std::fflush(stdout);
      QApplication::exit(ports > 0 && window.isVisible() ? 0 : kExitRunFailed);
    });
    window.installEventFilter(&painted);
    QTimer::singleShot(kGiveUpMs, [&] {
      std::fprintf(stderr, "window_footprint: the window was never painted\n");
      QApplication::exit(kExitRunFailed);
    });
    return app.exec();
  }

  // The probes: posted from a thread of their own, each handled on the
  // window's thread, which notes how long it waited.
  std::atomic<bool> probing{false};
  std::atomic<bool> probeEnd{false};
  std::vector<double> waitedMs;
  std::thread prober;
  if (latency) {
    prober = std::thread([&] {
      while (!probeEnd.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
        if (!probing.load()) continue;
        const std::int64_t posted = MonotonicNs();
        QMetaObject::invokeMethod(
            &window,
            [&waitedMs, &probing, posted] {
              if (probing.load()) waitedMs.push_back(static_cast<double>(MonotonicNs() - posted) / kNsPerMs);
            },
            Qt::QueuedConnection);
      }
    });
  }
  auto stopProbing = [&] {
    probing = false;
    probeEnd = true;
    if (prober.joinable()) prober.join();
  };
  double windowCpuAtStart = 0;

  QElapsedTimer wall;
  double cpuAtStart = 0;
  bool started = false;
  int status = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QMessageBox* box = VisibleMessage()) {
      std::fprintf(stderr, "window_footprint: the run showed \"%s\": %s\n", qPrintable(box->windowTitle()),
                   qPrintable(box->text()));
      status = kExitRunFailed;
      QApplication::exit(status);
      return;
    }
    if (!started) {
      if (!window.isVisible() || portList->count() == 0) return;
      started = true;
      rusage before{};
      getrusage(RUSAGE_SELF, &before);
      cpuAtStart = CpuSeconds(before);
      rusage thread{};
      getrusage(RUSAGE_THREAD, &thread);
      windowCpuAtStart = CpuSeconds(thread);
      probing = latency;
      wall.start();
      startButton->click();
      return;
    }
    if (!window.State().updateRunning && !runStartTimer->isActive()) {
      watch.stop();
      status = progressBar->value() == 100 ? 0 : kExitRunFailed;
      rusage self{};
      getrusage(RUSAGE_SELF, &self);
      const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
      // Only the run's own CPU time: start-up is reported on its own.
      const double cpu = CpuSeconds(self) - cpuAtStart;
      std::printf("run_s=%.2f run_cpu_s=%.3f run_cpu_percent=%.3f peak_rss_mb=%.1f progress=%d\n", seconds, cpu,
                  seconds > 0 ? 100.0 * cpu / seconds : 0.0, static_cast<double>(self.ru_maxrss) / 1024.0,
                  progressBar->value());
      if (latency) {
        rusage thread{};
        getrusage(RUSAGE_THREAD, &thread);
        const double windowCpu = CpuSeconds(thread) - windowCpuAtStart;
        stopProbing();
        std::sort(waitedMs.begin(), waitedMs.end());
        auto at = [&](double share) {
          if (waitedMs.empty()) return 0.0;
          const auto i = static_cast<std::size_t>(share * static_cast<double>(waitedMs.size() - 1));
          return waitedMs[i];
        };
        std::printf("window_thread_cpu_s=%.3f window_thread_cpu_percent=%.3f probes=%zu latency_median_ms=%.2f "
                    "latency_p99_ms=%.2f latency_max_ms=%.2f\n",
                    windowCpu, seconds > 0 ? 100.0 * windowCpu / seconds : 0.0, waitedMs.size(), at(0.5), at(0.99),
                    at(1.0));
        std::fflush(stdout);
      }
      QApplication::exit(status);
    }
  });
  watch.start(kWatchMs);
  QTimer::singleShot(kGiveUpMs, [&] {
    std::fprintf(stderr, "window_footprint: the run did not end\n");
    QApplication::exit(kExitRunFailed);
  });
  const int rc = app.exec();
  stopProbing();
  return rc != 0 ? rc : status;
}
