/*
 * Holds the out-of-line helpers of the core tests: reading and writing files, the temporary
 * working folder, acting as the nobody user, holding a flock from a helper process, and listing
 * the test's open files through /proc. WorkDir, AsNobody and HeldLock each undo in their
 * destructors what their constructors set up. Each must therefore live as long as the code that
 * relies on it.
 */
#include "test_support.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace TestSupport {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // On failure, QVERIFY2 and QCOMPARE return from this void function, so the caller carries on
    // unless it checks QTest::currentTestFailed().
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unreadable;
    return file.readAll();
}

WorkDir::WorkDir(bool withRecord) : m_previous(QDir::currentPath())
{
    if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()))
        qFatal("cannot enter a temporary folder");
    if (withRecord)
        writeFile(path(QStringLiteral("md5")), recordOf(DefaultPassword));
}

WorkDir::~WorkDir()
{
    QDir::setCurrent(m_previous);
}

QString WorkDir::path(const QString& name) const
{
    return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
}

AsNobody::AsNobody()
{
    const passwd* nobody = ::getpwnam("nobody");
    // getgroups(0, nullptr) gives the count of supplementary groups. A failing -1 is clamped to 0,
    // so the size never wraps.
    m_groups.resize(std::size_t(std::max(::getgroups(0, nullptr), 0)));
    // The groups are saved before setgroups clears them, so the destructor can restore them. The
    // group changes before the user, because once the effective user is nobody the group can no
    // longer be changed.
    m_ok = nobody && ::getgroups(int(m_groups.size()), m_groups.data()) >= 0 &&
           ::setgroups(0, nullptr) == 0 && ::setegid(nobody->pw_gid) == 0 &&
           ::seteuid(nobody->pw_uid) == 0;
}

AsNobody::~AsNobody()
{
    if (::seteuid(0) != 0 || ::setegid(0) != 0 ||
        ::setgroups(m_groups.size(), m_groups.data()) != 0)
        qFatal("cannot become root again");
}

namespace {

QString flockOption(HeldLock::Kind kind)
{
    return kind == HeldLock::Kind::Shared ? QStringLiteral("-s") : QStringLiteral("-x");
}

} // namespace

HeldLock::HeldLock(const QString& path, Kind kind) : m_holder(std::make_unique<QProcess>())
{
    // The shell says so once flock(1) has the lock, and holds it until its input closes.
    m_holder->start(QStringLiteral("flock"),
                    {flockOption(kind), path, QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("echo held; exec cat >/dev/null")});
    QByteArray said;
    // Reads until a whole line arrives, or until no output comes for 60 seconds. Anything other
    // than exactly "held" and a newline leaves held() false.
    while (!said.contains('\n') && m_holder->waitForReadyRead(60'000))
        said += m_holder->readAllStandardOutput();
    m_held = said == "held\n";
}

HeldLock::~HeldLock()
{
    m_holder->closeWriteChannel();
    if (!m_holder->waitForFinished(60'000))
        m_holder->kill();
    m_holder->waitForFinished();
}

bool othersMayLock(const QString& path, HeldLock::Kind kind)
{
    return QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), flockOption(kind),
                                                       path, QStringLiteral("true")}) == 0;
}

QStringList testFilesHeld(const QString& folder)
{
    QStringList held;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(folder) || target == QLatin1String("/dev/full"))
            held << target;
    }
    held.sort();
    return held;
}

} // namespace TestSupport
