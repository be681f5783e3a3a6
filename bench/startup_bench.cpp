// Start-up: from the process's start to the main menu drawn on the screen, against a separate
// reference program that shows a window of the same size with one button and nothing else
// (startup_reference.cpp), on the same display. Needs an X display (xvfb-run -a works).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Vexlock {

namespace {

struct Start
{
    double ms = -1;    // until the program said its window was drawn; -1 when it never did
    double cpuMs = -1; // processor time the program took, all its threads together
};

double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

Start start(const QString& program)
{
    Start result;
    const double cpuBefore = childrenCpuMs();
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    while (process.waitForReadyRead(10'000)) {
        if (process.readAllStandardOutput().contains("shown")) {
            result.ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (result.ms < 0)
        process.kill();
    // Once it is reaped, its processor time counts among this process's children's.
    process.waitForFinished();
    if (result.ms >= 0)
        result.cpuMs = childrenCpuMs() - cpuBefore;
    return result;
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
    constexpr int Runs = 21;
    std::printf("startup: process start to the first drawing of the window, %d interleaved runs "
                "of each\n",
                Runs);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("  skipped: no X display (run it under xvfb-run -a)\n");
        return;
    }
    const QString dir = QCoreApplication::applicationDirPath();
    const QString probe = dir + "/vexlock_startup_probe";
    const QString reference = dir + "/vexlock_startup_reference";
    // One start of each first, untimed: the first start of a program reads its files from disk.
    if (start(probe).ms < 0 || start(reference).ms < 0) {
        std::printf("  failed: a program did not show its window\n");
        return;
    }
    std::vector<double> menuMs, referenceMs, menuCpu, referenceCpu;
    // Taken in turns, so a busy moment of the machine falls on both alike.
    for (int run = 0; run < Runs; ++run) {
        const Start a = start(probe);
        const Start b = start(reference);
        if (a.ms < 0 || b.ms < 0) {
            std::printf("  failed: a program did not show its window\n");
            return;
        }
        menuMs.push_back(a.ms);
        referenceMs.push_back(b.ms);
        menuCpu.push_back(a.cpuMs);
        referenceCpu.push_back(b.cpuMs);
    }
    // The medians say what a start takes; the best of each, what the code costs when nothing
    // else holds the processor. The processor time leaves out the waits for the display and
    // the time other programs held the processor, so it varies least on a busy machine.
    const auto line = [](const char* what, double menu, double window) {
        std::printf("  %-18s main menu %6.1f ms, one-button window %6.1f ms, ratio %.2f\n", what,
                    menu, window, menu / window);
    };
    line("median:", median(menuMs), median(referenceMs));
    line("best:", best(menuMs), best(referenceMs));
    line("processor median:", median(menuCpu), median(referenceCpu));
    std::printf("  goal: a median ratio of at most 1.25\n");
}

} // namespace Vexlock
