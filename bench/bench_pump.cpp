// How long the window takes to answer an event during an export: the export
// runs on the GUI thread with the message pump the window installs, while
// another thread posts an event every millisecond stamped with its time; the
// GUI thread notes how late each one is handled.
//   bench_pump FOLDER FIRST LAST      (an X display or QT_QPA_PLATFORM needed)
// Prints "seconds=S max_ms=M p99_ms=P events=N worst_at_s=W" (W: when, into
// the export, the worst-served event was posted).

#include "benchsupport.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace tivano;

namespace {

class StampedEvent final : public QEvent {
public:
    explicit StampedEvent(double at) : QEvent(kType), postedAt(at) {}
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1);
    const double postedAt;
};

// Notes the delay of every stamped event handled while the export runs.
class Probe final : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != StampedEvent::kType)
            return QObject::event(e);
        const double posted = static_cast<StampedEvent*>(e)->postedAt;
        if (posted >= from && posted <= until) {
            delays.push_back(bench::Seconds() - posted);
            if (delays.back() > worst) {
                worst = delays.back();
                worstAt = posted - from;
            }
        }
        return true;
    }
    double from = 1e300;
    double until = 1e300;
    std::vector<double> delays;
    double worst = 0;
    double worstAt = 0; // seconds into the export
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER FIRST LAST\n", argv[0]);
        return 2;
    }
    bench::ExportSetup setup(argv[1]);
    QLabel window("Tivano Export");
    window.show();

    Probe probe;
    std::atomic<bool> posting{true};
    std::thread poster([&] {
        while (posting) {
            QCoreApplication::postEvent(&probe, new StampedEvent(bench::Seconds()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    bool ok = false;
    double seconds = 0;
    QTimer::singleShot(200, [&] {
        // As the window does it: the pump hook, one loop run, then the export.
        dm->processMessages = [] { QCoreApplication::processEvents(); };
        QCoreApplication::processEvents();
        probe.from = bench::Seconds();
        ok = ExportDays(bench::IsoDate(argv[2]), bench::IsoDate(argv[3]));
        probe.until = bench::Seconds();
        seconds = probe.until - probe.from;
        // What was posted at the very end is still waiting: let it in.
        QTimer::singleShot(50, &app, &QCoreApplication::quit);
    });
    app.exec();
    posting = false;
    poster.join();

    if (!ok) {
        std::fprintf(stderr, "export failed: %s\n", lasterror.c_str());
        return 1;
    }
    std::vector<double>& d = probe.delays;
    std::sort(d.begin(), d.end());
    const double worst = d.empty() ? 0 : d.back();
    const double p99 = d.empty() ? 0 : d[d.size() * 99 / 100];
    std::printf("seconds=%.3f max_ms=%.1f p99_ms=%.1f events=%zu worst_at_s=%.3f\n", seconds,
                worst * 1000, p99 * 1000, d.size(), probe.worstAt);
    return 0;
}
