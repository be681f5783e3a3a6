/*
 * Tests ownershipReplacing, which, given a name about to be replaced and the privacy asked,
 * returns the mode for the new file and, when kept, the old file's owner and group to hand on.
 * Each table row builds a folder "f", plain or sticky and writable by all, puts nothing, a file, a
 * link or a folder at f/name, possibly owned by the "nobody" user, and compares the answer. Rows
 * that give a file to another user skip unless run as root. A second test feeds names whose lookup
 * fails and checks which failures count as nothing there and which are thrown.
 */
#include "io/file_error.h"
#include "io/ownership.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

class TestOwnership : public QObject
{
    Q_OBJECT

    uid_t m_nobody = 0;
    // The "nobody" user's ids, looked up once and used as the other user in the rows.
    gid_t m_nobodyGroup = 0;

private slots:
    void initTestCase()
    {
        // The umask is read once per process: set before the first look.
        ::umask(022);
        // Without a "nobody" account the rows that hand files to another user cannot run, so the
        // whole test fails here.
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        m_nobody = nobody->pw_uid;
        m_nobodyGroup = nobody->pw_gid;
    }

    void ownership_data()
    {
        QTest::addColumn<QString>("there");   // what is at the name
        QTest::addColumn<int>("oldMode");     // its mode, when a file
        QTest::addColumn<QString>("folder");  // "plain", or "shared": sticky, writable by all
        QTest::addColumn<QString>("owners");  // of the old file / of the folder, when not ours
        QTest::addColumn<bool>("ownerOnly");  // the privacy asked
        QTest::addColumn<int>("mode");        // the mode given
        QTest::addColumn<bool>("keepsOwner"); // the old file's owner handed on
        // With the umask at 022 a new name gets 0644, or 0600 for owner only, and no owner to
        // keep.
        QTest::newRow("new name") << "" << 0 << "plain"
                                  << "" << false << 0644 << false;
        QTest::newRow("new name, owner only") << "" << 0 << "plain"
                                              << "" << true << 0600 << false;
        QTest::newRow("file") << "file" << 0640 << "plain"
                              << "file" << false << 0640 << true;
        QTest::newRow("file, owner only") << "file" << 0644 << "plain"
                                          << "file" << true << 0600 << true;
        // 07755 loses its set-user-ID, set-group-ID and sticky bits and comes back as 0755, while
        // the owner is still handed on.
        QTest::newRow("set-user-ID and sticky dropped") << "file" << 07755 << "plain"
                                                        << "file" << false << 0755 << true;
        // Behind a link the answer is that of a new name: the target's 0640 and owner are ignored.
        QTest::newRow("link: replaced, not followed") << "link" << 0640 << "plain"
                                                      << "file" << false << 0644 << false;
        QTest::newRow("folder") << "folder" << 0700 << "plain"
                                << "" << false << 0644 << false;
        // In a shared folder another user's file passes on neither its mode nor its owner; the
        // folder owner's file and our own keep both.
        QTest::newRow("shared folder, another user's file") << "file" << 0666 << "shared"
                                                            << "file" << false << 0644 << false;
        QTest::newRow("shared folder, another user's file, owner only")
            << "file" << 0644 << "shared"
            << "file" << true << 0600 << false;
        QTest::newRow("shared folder, the folder owner's file")
            << "file" << 0640 << "shared"
            << "file folder" << false << 0640 << true;
        QTest::newRow("shared folder, our own file") << "file" << 0640 << "shared"
                                                     << "" << false << 0640 << true;
    }
    void ownership()
    {
        QFETCH(QString, there);
        QFETCH(int, oldMode);
        QFETCH(QString, folder);
        QFETCH(QString, owners);
        QFETCH(bool, ownerOnly);
        QFETCH(int, mode);
        QFETCH(bool, keepsOwner);
        if (!owners.isEmpty() && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        WorkDir dir(false);
        QVERIFY(QDir().mkdir("f"));
        const QByteArray folderName = QFile::encodeName(dir.path("f"));
        // 01777 is sticky and writable by all, the "shared" case.
        QCOMPARE(::chmod(folderName.constData(), folder == "shared" ? 01777 : 0755), 0);
        if (owners.contains("folder"))
            QCOMPARE(::chown(folderName.constData(), m_nobody, m_nobodyGroup), 0);
        const QByteArray name = folderName + "/name";
        // For a link the file is "target" and the name is the link to it; otherwise both are the
        // same name.
        const QByteArray file = there == "link" ? folderName + "/target" : name;
        if (there == "folder") {
            QCOMPARE(::mkdir(name.constData(), mode_t(oldMode)), 0);
        } else if (!there.isEmpty()) {
            writeFile(QFile::decodeName(file), "old bytes");
            QCOMPARE(::chmod(file.constData(), mode_t(oldMode)), 0);
            if (owners.contains("file"))
                QCOMPARE(::chown(file.constData(), m_nobody, m_nobodyGroup), 0);
            // chown() drops the set-user-ID bit: the mode goes on again.
            QCOMPARE(::chmod(file.constData(), mode_t(oldMode)), 0);
        }
        // The link is made after the target's mode and owner are set, so they describe the file it
        // leads to.
        if (there == "link")
            QCOMPARE(::symlink("target", name.constData()), 0);

        const Ownership given =
            ownershipReplacing(name, ownerOnly ? Privacy::OwnerOnly : Privacy::Shared);
        QCOMPARE(int(given.mode), mode);
        QCOMPARE(given.owner.has_value(), keepsOwner);
        if (keepsOwner) {
            struct stat old;
            // The handed-on owner is the pair of user and group ids read from the old file,
            // through lstat.
            QCOMPARE(::lstat(file.constData(), &old), 0);
            QCOMPARE(given.owner->first, old.st_uid);
            QCOMPARE(given.owner->second, old.st_gid);
        }
    }

    void nameThatCannotBeLookedAt_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("error"); // 0: nothing there, and a new file's ownership
        // A missing folder, or a file on the way, counts as nothing there; a loop of links or an
        // overlong name is thrown.
        QTest::newRow("no such folder") << QByteArray("missing/name") << 0;
        QTest::newRow("a file on the way") << QByteArray("file/name") << 0;
        QTest::newRow("a loop of links on the way") << QByteArray("loop/name") << ELOOP;
        QTest::newRow("a name too long") << QByteArray(300, 'n') << ENAMETOOLONG;
    }
    // A name whose look fails might hold a private file: it gets no new file's mode by default.
    void nameThatCannotBeLookedAt()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, error);
        WorkDir dir(false);
        writeFile(QStringLiteral("file"), "bytes");
        // A link to itself, so any name under "loop" fails with ELOOP.
        QCOMPARE(::symlink("loop", "loop"), 0);
        try {
            const Ownership given = ownershipReplacing(name, Privacy::Shared);
            // Reaching this line means no exception, which only rows with error 0 allow.
            QCOMPARE(error, 0);
            QCOMPARE(int(given.mode), 0644);
            QVERIFY(!given.owner);
            // These names are not taken as planted in a shared folder either.
            QVERIFY(!plantedInASharedFolder(name));
        } catch (const FileError& e) {
            QCOMPARE(e.error(), error);
            // The error carries the name as it was given, read as Latin-1.
            QCOMPARE(e.name(), QString::fromLatin1(name));
        }
    }
};

QTEST_GUILESS_MAIN(TestOwnership)
#include "test_ownership.moc"
