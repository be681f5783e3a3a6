#pragma once

// Runs the built vexlock-cli in a folder of its own, as a script would: no display, no home
// record unless a test places one, the password from a file, a Russian locale.

#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace TestSupport {

inline const QString CliPath = QStringLiteral(VEXLOCK_CLI_PATH);
inline const QString CliPassword = DefaultPassword;

struct CliResult
{
    int exitCode = -1;
    bool crashed = true;
    QByteArray out;
    QByteArray err;
};

// How a run's standard streams are set up, beyond the pipe that run() writes its input to.
struct CliStreams
{
    QByteArray input;        // written to standard input, a pipe, which then closes
    QString inputFile;       // instead, standard input is this file
    QString outputFile;      // standard output goes to this file
    bool noTerminal = false; // in a session of its own (setsid): no terminal to ask on, as cron

    static CliStreams piped(const QByteArray& bytes)
    {
        CliStreams streams;
        streams.input = bytes;
        return streams;
    }
    static CliStreams inputFrom(const QString& file)
    {
        CliStreams streams;
        streams.inputFile = file;
        return streams;
    }
    static CliStreams outputTo(const QString& file)
    {
        CliStreams streams;
        streams.outputFile = file;
        return streams;
    }
};

class CliDir
{
public:
    CliDir()
    {
        if (!m_dir.isValid())
            qFatal("cannot create a temporary folder");
        writeFile(path("md5"), recordOf(CliPassword));
        writeFile(path("pw"), CliPassword.toUtf8() + "\n");
        QDir().mkpath(path("home"));
    }

    QString path(const QString& name = {}) const
    {
        return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
    }

    // Neither a display nor the user's own record: HOME is a folder of the test.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), path("home"));
        // The tests read the Russian messages; a test of the language switch sets its own.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        env.remove(QStringLiteral("LANGUAGE"));
        return env;
    }

    void prepare(QProcess& process, const QStringList& args) const
    {
        process.setProgram(CliPath);
        process.setArguments(args);
        process.setWorkingDirectory(path());
        process.setProcessEnvironment(environment());
    }

    // args as given, input through a pipe on standard input.
    CliResult run(const QStringList& args, const QByteArray& input = {}) const
    {
        return runWith(args, CliStreams::piped(input));
    }

    CliResult runWith(const QStringList& args, const CliStreams& streams) const
    {
        QProcess process;
        prepare(process, args);
        if (streams.noTerminal) {
            process.setProgram(QStringLiteral("setsid"));
            process.setArguments(QStringList{QStringLiteral("-w"), CliPath} + args);
        }
        if (!streams.inputFile.isEmpty())
            process.setStandardInputFile(streams.inputFile);
        if (!streams.outputFile.isEmpty())
            process.setStandardOutputFile(streams.outputFile);
        process.start();
        if (!process.waitForStarted())
            qFatal("cannot start %s", qPrintable(CliPath));
        if (streams.inputFile.isEmpty())
            process.write(streams.input);
        process.closeWriteChannel();
        return finish(process);
    }

    // Through sh, for what QProcess cannot set up: a closed standard input, an argument that is
    // no UTF-8. script sees the program as "$0".
    CliResult runScript(const QString& script, const QByteArray& input = {}) const
    {
        QProcess process;
        prepare(process, {});
        process.setProgram(QStringLiteral("sh"));
        process.setArguments({QStringLiteral("-c"), script, CliPath});
        process.start();
        if (!process.waitForStarted())
            qFatal("cannot start sh");
        process.write(input);
        process.closeWriteChannel();
        return finish(process);
    }

    // The same in another environment (a locale, say), with no input.
    CliResult runIn(const QProcessEnvironment& env, const QStringList& args) const
    {
        QProcess process;
        prepare(process, args);
        process.setProcessEnvironment(env);
        process.start();
        process.closeWriteChannel();
        return finish(process);
    }

    static CliResult finish(QProcess& process)
    {
        CliResult result;
        if (!process.waitForFinished(120'000)) {
            process.kill();
            process.waitForFinished();
        }
        result.crashed = process.exitStatus() != QProcess::NormalExit;
        result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // With the password read from the file pw.
    CliResult runUnlocked(QStringList args, const QByteArray& input = {}) const
    {
        args << QStringLiteral("--password-file") << QStringLiteral("pw");
        return run(args, input);
    }

    QStringList entries() const
    {
        return QDir(path()).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
    }

private:
    QTemporaryDir m_dir;
};

inline QString describe(const CliResult& result, int expected)
{
    return QStringLiteral("exit %1 (crashed %2), expected %3; stderr: %4")
        .arg(result.exitCode)
        .arg(result.crashed)
        .arg(expected)
        .arg(QString::fromUtf8(result.err));
}

// Exit status and messages together, so a failure shows what the program said. Runs expr once.
#define CLI_EXPECT(expr, code)                                                                     \
    do {                                                                                           \
        const TestSupport::CliResult cliResult = (expr);                                           \
        QVERIFY2(!cliResult.crashed && cliResult.exitCode == (code),                               \
                 qPrintable(TestSupport::describe(cliResult, (code))));                            \
    } while (false)

// Every file under the folder; links by their target text, pipes unread.
inline QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString name = QDir(folder).relativeFilePath(path);
        if (info.isSymLink())
            files[name] = "link to " + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            files[name] = "folder";
        else if (!info.isFile())
            files[name] = "pipe";
        else
            files[name] = readFile(path);
    }
    return files;
}
inline QMap<QString, QByteArray> snapshot(const CliDir& dir)
{
    return snapshot(dir.path());
}

// The hidden files of the program's own in the folder and its subfolders.
inline QStringList hiddenFiles(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(".vexlock-"))
            names << QDir(folder).relativeFilePath(path);
    }
    return names;
}
inline QStringList hiddenFiles(const CliDir& dir)
{
    return hiddenFiles(dir.path());
}

// The start of a shell line that runs the program under strace. LeakSanitizer cannot check a
// program that strace traces (the sanitizer build), so it stays off there.
inline const QString Straced = QStringLiteral(
    "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec strace -f ");

// Whether strace can trace a child here: a container's policy may refuse ptrace.
inline bool straceWorks()
{
    static const bool works = [] {
        QProcess strace;
        strace.start(QStringLiteral("strace"), {"-f", "-o", "/dev/null", "true"});
        return strace.waitForFinished(60'000) && strace.exitStatus() == QProcess::NormalExit &&
               strace.exitCode() == 0;
    }();
    return works;
}

// Whether the process has the file open.
inline bool holds(qint64 pid, const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::System | QDir::NoDotAndDotDot);
    while (fds.hasNext())
        if (QFileInfo(fds.next()).symLinkTarget() == canonical)
            return true;
    return false;
}

// Runs the command line through sh, for what QProcess cannot set up itself: a file-size limit,
// a closed descriptor, a name that is not UTF-8.
inline CliResult runShell(const CliDir& dir, const QString& script, const QByteArray& input = {})
{
    QProcess process;
    dir.prepare(process, {});
    process.setProgram(QStringLiteral("sh"));
    process.setArguments({QStringLiteral("-c"), script, CliPath});
    process.start();
    if (!process.waitForStarted())
        qFatal("cannot start sh");
    process.write(input);
    process.closeWriteChannel();
    return CliDir::finish(process);
}

inline bool isDigitKey(const QByteArray& key, int length)
{
    if (key.size() != length)
        return false;
    for (char c : key)
        if (c < '0' || c > '8')
            return false;
    return true;
}

} // namespace TestSupport
