/*
 * Runs the current QtTest function with its data row again, as a child process of the same test
 * binary. The child runs either under strace, whose options the caller supplies to fail chosen
 * system calls, or on its own. The parent marks the child with an environment variable naming the
 * work folder, which isInjectedRun() and injectedRunFolder() read back. injectionRefused() checks
 * once whether strace can trace here. Both runners go through runAgain, which waits for the child,
 * kills it if it hangs, and logs its merged output only when it fails.
 */
#include "injected_run.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace TestSupport {

namespace {

constexpr char FolderVariable[] = "VEXLOCK_INJECTED_RUN_FOLDER";
// A child that runs its windows, perhaps under a tracer, on a busy machine.
constexpr int ChildMsecs = 300'000;

} // namespace

bool isInjectedRun()
{
    return qEnvironmentVariableIsSet(FolderVariable);
}

QString injectedRunFolder()
{
    return qEnvironmentVariable(FolderVariable);
}

QString injectionRefused()
{
    // The check runs once per process, on the first call. A trial run traces `true` with its
    // output thrown away. A non-empty answer says why injection cannot work here, and an empty one
    // means it can.
    static const QString refused = [] {
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
            return QStringLiteral("strace is not installed (scripts/install-deps.sh --test "
                                  "installs it)");
        QProcess probe;
        probe.start(QStringLiteral("strace"), {"-f", "-o", "/dev/null", "true"});
        if (!probe.waitForFinished(60'000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            return QStringLiteral("strace cannot trace its child here (ptrace refused)");
        return QString();
    }();
    return refused;
}

namespace {

// The current test function with its data row, in a child: run by wrapper (strace) when given.
bool runAgain(const QString& wrapper, const QStringList& wrapperArguments, const QString& folder,
              const QStringList& environment, const QString& what)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(FolderVariable), folder);
    // Each entry is split at its first '='. So "A=x=y" sets A to "x=y", and an entry with no '='
    // sets its name to an empty value.
    for (const QString& variable : environment)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    // LeakSanitizer traces the process at its end, which it cannot under strace.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!wrapper.isEmpty())
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + ":detect_leaks=0");
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    const QString tag = QString::fromLocal8Bit(QTest::currentDataTag());
    const QStringList test = {QCoreApplication::applicationFilePath(),
                              tag.isEmpty() ? function : function + QLatin1Char(':') + tag};
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(folder);
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (wrapper.isEmpty())
        child.start(test[0], test.mid(1));
    else
        child.start(wrapper, wrapperArguments + test);
    const bool ended = child.waitForFinished(ChildMsecs);
    if (!ended)
        child.kill();
    // Waiting again after kill reaps the child, so its exit status and output are final before
    // they are read.
    child.waitForFinished();
    const bool passed =
        ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!passed)
        qWarning("the run %s:\n%s", qPrintable(what), child.readAll().constData());
    return passed;
}

} // namespace

bool runInjected(const QStringList& straceOptions, const QString& folder,
                 const QStringList& environment)
{
    return runAgain(QStringLiteral("strace"),
                    QStringList{"-f", "-qq", "-o", "/dev/null"} + straceOptions + QStringList{"--"},
                    folder, environment,
                    QStringLiteral("under strace ") + straceOptions.join(QLatin1Char(' ')));
}

bool runInChild(const QString& folder, const QStringList& environment)
{
    return runAgain({}, {}, folder, environment, QStringLiteral("in a process of its own"));
}

} // namespace TestSupport
