// Start-up: from the process's start to the main menu drawn on the screen, against a bare Qt
// window of the same size showing one label, on the same display. Needs an X display (xvfb-run -a
// works).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Vexlock {

namespace {

// Milliseconds until the probe says it was drawn, or -1 when it never does.
double timeToShown(const QString& probe, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(probe, arguments);
    while (process.waitForReadyRead(10'000)) {
        if (process.readAllStandardOutput().contains("shown")) {
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            process.waitForFinished();
            return ms;
        }
    }
    process.kill();
    process.waitForFinished();
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double best(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

} // namespace

void benchStartup()
{
    std::printf("startup: process start to the first drawing of the window, interleaved runs\n");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("  skipped: no X display (run it under xvfb-run -a)\n");
        return;
    }
    const QString probe = QCoreApplication::applicationDirPath() + "/vexlock_startup_probe";
    constexpr int Runs = 21;
    std::vector<double> program, bare;
    // Taken in turns, so a busy moment of the machine falls on both alike.
    for (int run = 0; run < Runs; ++run) {
        const double a = timeToShown(probe, {});
        const double b = timeToShown(probe, {QStringLiteral("--bare")});
        if (a < 0 || b < 0) {
            std::printf("  failed: the probe did not show its window\n");
            return;
        }
        program.push_back(a);
        bare.push_back(b);
    }
    // The best of each shows what the code costs; the medians, how much the machine varied.
    const double p = best(program), b = best(bare);
    std::printf("  best:   main menu %.1f ms, bare Qt window %.1f ms, ratio %.2f (goal: at most "
                "1.25)\n",
                p, b, p / b);
    const double pm = median(program), bm = median(bare);
    std::printf("  median: main menu %.1f ms, bare Qt window %.1f ms, ratio %.2f\n", pm, bm,
                pm / bm);
}

} // namespace Vexlock
