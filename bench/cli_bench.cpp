// The "cli" section of vexlock_bench: the built vexlock-cli encrypting, decrypting, packing and
// unpacking a file, run as a separate process the way a script runs it, next to a plain copy of
// the same file in blocks of the same size that puts its output in place as the command line
// does (a new file beside the name, synced, renamed). The copy runs as a small program of its
// own, so both sides pay for starting a process; the same copy inside this process is shown
// too. The programs' peak memory comes from the system's account of the child.

#include "bench_support.h"
#include "io/byte_file.h"
#include "password/password_record.h"
#include "stream/block_loop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace Vexlock {

namespace {

using namespace Bench;

struct Run
{
    qint64 ns = std::numeric_limits<qint64>::max();
    qint64 cpuNs = 0;
    double peakMiB = 0; // of the child process
};

qint64 nsOf(const timeval& t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + qint64(t.tv_usec) * 1000;
}

// Runs a program to its end; the wall time, its processor time and its peak memory.
Run runProgram(const char* program, const QStringList& args)
{
    std::vector<QByteArray> storage;
    storage.push_back(QByteArray(program));
    for (const QString& arg : args)
        storage.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    QElapsedTimer timer;
    timer.start();
    // What the program prints (a version, a key) is not the benchmark's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error(std::string("cannot start ") + program);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string(program) + " failed: " + args.join(' ').toStdString());
    Run run;
    run.ns = timer.nsecsElapsed();
    run.cpuNs = nsOf(usage.ru_utime) + nsOf(usage.ru_stime);
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return run;
}

Run runCli(const QStringList& args)
{
    return runProgram(VEXLOCK_CLI_PATH, args);
}

Run copyProgram(const QString& from, const QString& to)
{
    return runProgram(VEXLOCK_PLAIN_COPY_PATH, {QString::number(BlockSize), from, to});
}

Run copyHere(const QString& from, const QString& to)
{
    Run run;
    QElapsedTimer timer;
    timer.start();
    const qint64 cpuStart = threadCpuNs();
    copyAndReplace(from, to);
    run.ns = timer.nsecsElapsed();
    run.cpuNs = threadCpuNs() - cpuStart;
    return run;
}

void keepBest(Run& best, const Run& run)
{
    const double peak = std::max(best.peakMiB, run.peakMiB);
    if (run.ns < best.ns)
        best = run;
    best.peakMiB = peak;
}

void cliRounds(const QDir& dir, qint64 size, int rounds)
{
    const QString plain = dir.filePath("cli-plain.bin");
    const QString copied = dir.filePath("cli-copy.bin");
    const QString encrypted = dir.filePath("cli-encrypted.vx");
    const QString restored = dir.filePath("cli-restored.bin");
    const QString key = dir.filePath("cli-key");
    const QString archive = dir.filePath("cli-archive.vxa");
    const QString archiveKey = dir.filePath("cli-archive-key");
    const QString unpacked = dir.filePath("cli-unpacked");
    const QString member = dir.filePath("cli-unpacked/1");
    const QString record = dir.filePath("cli-md5");
    const QString password = dir.filePath("cli-password");
    writeRandomFile(plain, size, 3);
    {
        QFile file(record);
        file.open(QIODevice::WriteOnly);
        file.write(PasswordDigest("bench").toLatin1() + "abc");
        QFile pw(password);
        pw.open(QIODevice::WriteOnly);
        pw.write("bench\n");
    }
    const QStringList gate = {"--record", record, "--password-file", password, "--quiet"};

    Run copy, copyInProcess, encrypt, decrypt, pack, unpack;
    bool identical = true;
    const std::function<void()> groups[] = {
        [&] {
            keepBest(copy, copyProgram(plain, copied));
            identical = identical && sameContents(plain, copied);
            QFile::remove(copied);
        },
        [&] {
            keepBest(copyInProcess, copyHere(plain, copied));
            QFile::remove(copied);
        },
        [&] {
            keepBest(encrypt,
                     runCli(QStringList{"encrypt", plain, encrypted, "--key-out", key} + gate));
            ::sync();
            keepBest(decrypt,
                     runCli(QStringList{"decrypt", encrypted, restored, "--key-file", key} + gate));
            identical = identical && sameContents(plain, restored);
            for (const QString& path : {encrypted, restored, key})
                QFile::remove(path);
        },
        [&] {
            keepBest(pack,
                     runCli(QStringList{"pack", archive, plain, "--key-out", archiveKey} + gate));
            ::sync();
            keepBest(unpack, runCli(QStringList{"unpack", archive, "--key-file", archiveKey,
                                                "--output-dir", unpacked} +
                                    gate));
            identical = identical && sameContents(plain, member);
            for (const QString& path : {archive, archiveKey, member})
                QFile::remove(path);
            QDir().rmdir(unpacked);
        },
    };
    constexpr int GroupCount = int(std::size(groups));
    // Before each timed run the earlier writes go to disk, so that none pays for another's. The
    // first writer of a round is often slower on a virtual machine, whose memory the host
    // takes back while it lies free; so each round starts with another group.
    for (int round = 0; round < rounds; ++round)
        for (int g = 0; g < GroupCount; ++g) {
            ::sync();
            groups[(round + g) % GroupCount]();
        }
    for (const QString& path : {plain, record, password})
        QFile::remove(path);

    std::printf("  %6lld MiB: copy %7.0f MiB/s (in this process %.0f MiB/s), processor %5.0f ms, "
                "round trips %s\n",
                qlonglong(size / MiB), mibPerSecond(size, copy.ns),
                mibPerSecond(size, copyInProcess.ns), double(copy.cpuNs) / 1e6,
                identical ? "byte-identical" : "DIFFER");
    for (const auto& [label, run] : {std::pair{"encrypt", &encrypt}, std::pair{"decrypt", &decrypt},
                                     std::pair{"pack", &pack}, std::pair{"unpack", &unpack}})
        std::printf(
            "    %-8s %7.0f MiB/s   ratio to copy %.3f   processor %5.0f ms   peak %.1f MiB\n",
            label, mibPerSecond(size, run->ns), double(run->ns) / double(copy.ns),
            double(run->cpuNs) / 1e6, run->peakMiB);
}

} // namespace

void benchCli(qint64 sizeMiB, const QString& dirPath, int rounds)
{
    const QDir dir(dirPath);
    // The cost of starting the program at all, which a small file cannot hide.
    Run start, copyStart;
    const QString empty = dir.filePath("cli-empty");
    QFile(empty).open(QIODevice::WriteOnly);
    for (int i = 0; i < 5; ++i) {
        keepBest(start, runCli({"--version"}));
        keepBest(copyStart, copyProgram(empty, empty + "-copy"));
    }
    for (const QString& path : {empty, empty + "-copy"})
        QFile::remove(path);
    std::printf("cli: %s as a separate process, best of %d rounds, in blocks of %lld KiB; start-up "
                "alone %.1f ms (the copy program's %.1f ms), peak %.1f MiB\n",
                VEXLOCK_CLI_PATH, rounds, qlonglong(BlockSize / 1024), double(start.ns) / 1e6,
                double(copyStart.ns) / 1e6, start.peakMiB);
    for (const qint64 mib : {qint64(1), qint64(16), qint64(256)})
        if (mib < sizeMiB)
            cliRounds(dir, mib * MiB, rounds);
    cliRounds(dir, sizeMiB * MiB, rounds);
}

} // namespace Vexlock
