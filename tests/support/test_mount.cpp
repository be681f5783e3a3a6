/*
 * Makes a test mount of one of three kinds and undoes it on destruction. m_refusal records why the
 * mount could not be made, and it also serves as the mounted flag: an empty refusal means mounted.
 * Bind mounts go straight through mount(2). The FUSE kinds run external tools through ran(), which
 * reports a missing tool or the tool's output as text. The destructor unmounts only when the
 * constructor succeeded.
 */
#include "test_mount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

namespace TestSupport {

namespace {

// Runs a program to its end: empty, or what went wrong.
QString ran(const QString& program, const QStringList& args)
{
    // Looking up the program first turns a missing tool into a readable refusal rather than a
    // failed start.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return program + QStringLiteral(" is not installed (scripts/install-deps.sh --test)");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") +
               QString::fromLocal8Bit(process.readAll()).trimmed();
    return {};
}

} // namespace

TestMount::TestMount(Kind kind, const QString& source, const QString& point) : m_point(point)
{
    if (::geteuid() != 0) {
        m_refusal = QStringLiteral("mounting needs root");
        return;
    }
    QDir().mkpath(point);
    switch (kind) {
    case Kind::Bind:
        if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(point).constData(),
                    nullptr, MS_BIND, nullptr) != 0)
            m_refusal = QStringLiteral("mount --bind refused: ") +
                        QString::fromLocal8Bit(std::strerror(errno));
        break;
    case Kind::Mirror:
        m_refusal = ran(QStringLiteral("bindfs"), {source, point});
        break;
    case Kind::ExFat: {
        QFile image(source);
        // 32 << 20 bytes is 32 MiB. The image file must exist at that size before mkfs.exfat
        // formats it in place.
        if (!image.open(QIODevice::WriteOnly) || !image.resize(32 << 20)) {
            m_refusal = QStringLiteral("cannot make the image ") + source;
            break;
        }
        image.close();
        m_refusal = ran(QStringLiteral("mkfs.exfat"), {source});
        if (m_refusal.isEmpty())
            m_refusal =
                ran(QStringLiteral("mount"), {"-t", "exfat-fuse", "-o", "loop", source, point});
        break;
    }
    }
    // Adding the prefix here, once, gives every failing branch the same leading phrase for the
    // QSKIP message.
    if (!m_refusal.isEmpty())
        m_refusal = QStringLiteral("cannot mount here: ") + m_refusal;
}

TestMount::~TestMount()
{
    if (!isMounted())
        return;
    const QByteArray point = QFile::encodeName(m_point);
    // A program of the test may still hold a file there: the mount goes once it lets go.
    if (::umount2(point.constData(), 0) != 0)
        ::umount2(point.constData(), MNT_DETACH);
}

} // namespace TestSupport
