// Start-up: from the process's start to the main menu drawn on the screen, against a separate
// reference program that shows a window of the same size with one button and nothing else
// (startup_reference.cpp), on the same display. Needs an X display (xvfb-run -a works).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Vexlock {

namespace {

// Milliseconds until the program says its window was drawn, or -1 when it never does.
double timeToShown(const QString& program)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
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
    const QString dir = QCoreApplication::applicationDirPath();
    const QString probe = dir + "/vexlock_startup_probe";
    const QString reference = dir + "/vexlock_startup_reference";
    // One start of each first, untimed: the first start of a program reads its files from disk.
    if (timeToShown(probe) < 0 || timeToShown(reference) < 0) {
        std::printf("  failed: a program did not show its window\n");
        return;
    }
    constexpr int Runs = 21;
    std::vector<double> menuMs, referenceMs;
    // Taken in turns, so a busy moment of the machine falls on both alike.
    for (int run = 0; run < Runs; ++run) {
        const double a = timeToShown(probe);
        const double b = timeToShown(reference);
        if (a < 0 || b < 0) {
            std::printf("  failed: a program did not show its window\n");
            return;
        }
        menuMs.push_back(a);
        referenceMs.push_back(b);
    }
    // The medians say what a start takes; the best of each, what the code costs when nothing
    // else holds the processor.
    const double pm = median(menuMs), bm = median(referenceMs);
    std::printf("  median of %d: main menu %.1f ms, one-button window %.1f ms, ratio %.2f (goal: "
                "at most 1.25)\n",
                Runs, pm, bm, pm / bm);
    const double p = best(menuMs), b = best(referenceMs);
    std::printf("  best of %d:   main menu %.1f ms, one-button window %.1f ms, ratio %.2f\n", Runs,
                p, b, p / b);
}

} // namespace Vexlock
