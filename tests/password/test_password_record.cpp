#include "injected_run.h"
#include "io/byte_file.h"
#include "io/event_pump.h"
#include "password/password_record.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// A known answer, the MD5 of "9283": the record's reading is checked against fixed data,
// whatever password the build ships.
const QByteArray Digest9283 = "1147dc16a8e1b44eead07282cad093f8";

// fn in a child process as the user nobody; returns its wait status (exit 0: fn returned true).
int statusAsNobody(const std::function<bool()>& fn)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        qFatal("no user nobody");
    const pid_t child = ::fork();
    if (child == 0) {
        const bool ok = ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0 && fn();
        ::_exit(ok ? 0 : 1);
    }
    int status = -1;
    return child > 0 && ::waitpid(child, &status, 0) == child ? status : -1;
}

// The tests run as root, whom folder permissions do not stop: fn then runs in a child process
// as the user nobody. Returns whether fn returned true.
bool asAnotherUser(const std::function<bool()>& fn)
{
    if (::geteuid() != 0)
        return fn();
    const int status = statusAsNobody(fn);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

class TestPasswordRecord : public QObject
{
    Q_OBJECT

private:
    std::optional<WorkDir> m_dir;

    QString md5() const { return m_dir->path(QStringLiteral("md5")); }

    // The folder, made with md5 of these bytes in it, takes no new file, and is the current
    // folder meanwhile. Run as root, md5 goes to nobody, who may then write it and nothing else.
    void enterFolderThatTakesNoNewFile(const QString& folder, const QByteArray& record)
    {
        QVERIFY(QDir().mkdir(folder));
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/md5"));
        writeFile(folder + QStringLiteral("/md5"), record);
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            QVERIFY(nobody);
            QCOMPARE(::chown(name.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        QVERIFY(QDir::setCurrent(folder));
    }

    // Back in the test's folder, and the folder open again so that it can be removed.
    void leaveFolderThatTakesNoNewFile(const QString& folder)
    {
        QVERIFY(QDir::setCurrent(m_dir->path()));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }

private slots:
    // A new record's mode follows the umask, which the program reads once.
    void initTestCase() { ::umask(022); }
    // Each test works in a folder of its own, which is the current directory meanwhile.
    void init() { m_dir.emplace(false); }
    void cleanup() { m_dir.reset(); }

    void digestIsLowercaseHexOfUtf8_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << ""
                               << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("default") << "9283" << QString::fromLatin1(Digest9283);
        QTest::newRow("abc") << "abc"
                             << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("cyrillic") << "пароль"
                                  << "e242f36f4f95f12966da8fa2efd59992";
        QTest::newRow("spaces kept") << " 9283 "
                                     << "68f3808b442ba6f20e8385eea1f85aa7";
    }
    void digestIsLowercaseHexOfUtf8()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(PasswordDigest(text), digest);
    }

    void recordIsReadByItsFirstLine_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("stored"); // PASSWORD1HASH after the check

        const QString digest = QString::fromLatin1(Digest9283);
        QTest::newRow("as written") << Digest9283 + "xyz"
                                    << "9283" << true << digest;
        QTest::newRow("wrong password") << Digest9283 + "xyz"
                                        << "9284" << false << digest;
        QTest::newRow("CR LF") << Digest9283 + "abc\r\n"
                               << "9283" << true << digest;
        QTest::newRow("LF and more lines") << Digest9283 + "abc\nsecond line\n"
                                           << "9283" << true << digest;
        QTest::newRow("CR alone") << Digest9283 + "abc\rmore"
                                  << "9283" << true << digest;
        QTest::newRow("filler of digits") << Digest9283 + "123"
                                          << "9283" << true << digest;
        QTest::newRow("filler of spaces") << Digest9283 + "   "
                                          << "9283" << true << digest;
        QTest::newRow("filler in upper case") << Digest9283 + "QRS"
                                              << "9283" << true << digest;
        QTest::newRow("upper-case digits") << Digest9283.toUpper() + "abc"
                                           << "9283" << false << digest.toUpper();
        QTest::newRow("byte-order mark")
            << "\xef\xbb\xbf" + Digest9283 + "abc"
            << "9283" << false << QString::fromLatin1("\xef\xbb\xbf" + Digest9283);
        QTest::newRow("empty file") << QByteArray() << "" << false << "";
        QTest::newRow("line end only")
            << QByteArray("\n" + Digest9283 + "abc") << "9283" << false << "";
        QTest::newRow("two characters kept") << QByteArray("ab") << "" << false << "ab";
        QTest::newRow("three characters dropped") << QByteArray("abc") << "" << false << "";
        QTest::newRow("length 34") << Digest9283 + "ab"
                                   << "9283" << false << digest.left(31);
        QTest::newRow("length 36") << Digest9283 + "abcd"
                                   << "9283" << false << digest + "a";
        QTest::newRow("digest alone") << Digest9283 << "9283" << false << digest.left(29);
        QTest::newRow("empty password") << QByteArray("d41d8cd98f00b204e9800998ecf8427eqqq") << ""
                                        << true << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("empty password, default record") << Digest9283 + "abc"
                                                        << "" << false << digest;
        QTest::newRow("cyrillic password")
            << QByteArray("e242f36f4f95f12966da8fa2efd59992zzz") << "пароль" << true
            << "e242f36f4f95f12966da8fa2efd59992";
        QTest::newRow("spaces are part of the password") << Digest9283 + "abc"
                                                         << " 9283" << false << digest;
        QTest::newRow("spaces recorded") << QByteArray("68f3808b442ba6f20e8385eea1f85aa7abc")
                                         << " 9283 " << true << "68f3808b442ba6f20e8385eea1f85aa7";
        QTest::newRow("filler of multibyte letters")
            << Digest9283 + "жжж"
            << "9283" << false << QString::fromLatin1(Digest9283 + "\xd0\xb6\xd0");
    }
    void recordIsReadByItsFirstLine()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        QFETCH(QString, stored);
        writeFile(md5(), record);
        const int fds = openDescriptors();
        PasswordCheck check;
        QCOMPARE(check.CheckPassword(typed), matches);
        QCOMPARE(check.PASSWORDHASH, PasswordDigest(typed));
        QCOMPARE(check.PASSWORD1HASH, stored);
        QCOMPARE(openDescriptors(), fds);
        QCOMPARE(readFile(md5()), record); // the check never writes
    }

    void endlessRecordIsAMismatch_data()
    {
        QTest::addColumn<QString>("target"); // what md5 is, through a link
        QTest::newRow("endless device") << "/dev/zero";
        QTest::newRow("empty device") << "/dev/null";
        QTest::newRow("huge file") << "huge";
    }
    void endlessRecordIsAMismatch()
    {
        QFETCH(QString, target);
        writeFile(m_dir->path(QStringLiteral("huge")), Digest9283 + QByteArray(1 << 22, 'a'));
        QVERIFY(QFile::link(target, md5()));
        PasswordCheck check;
        QVERIFY(!check.CheckPassword(QStringLiteral("9283")));
    }

    // The installed launcher names the record's folder, so the program can keep the folder it
    // was started in; the record is then read and written there and nowhere else.
    void recordFolderFromTheEnvironment()
    {
        const QString folder = m_dir->path(QStringLiteral("records"));
        QVERIFY(QDir().mkdir(folder));
        writeFile(folder + "/md5", Digest9283 + "abc");
        qputenv("VEXLOCK_RECORD_DIR", QFile::encodeName(folder));
        PasswordCheck check;
        const bool matched = check.CheckPassword(QStringLiteral("9283"));
        WritePasswordRecord(QStringLiteral("новый"));
        qunsetenv("VEXLOCK_RECORD_DIR");
        QVERIFY(matched);
        QVERIFY(!QFile::exists(md5()));
        QCOMPARE(readFile(folder + "/md5").left(32),
                 PasswordDigest(QStringLiteral("новый")).toLatin1());
        QCOMPARE(RecordPath(), QStringLiteral("md5"));
    }

    void recordIsReadAnewAtEveryCheck()
    {
        PasswordCheck check;
        writeFile(md5(), Digest9283 + "abc");
        QVERIFY(check.CheckPassword(QStringLiteral("9283")));
        writeFile(md5(), PasswordDigest(QStringLiteral("новый")).toLatin1() + "abc");
        QVERIFY(!check.CheckPassword(QStringLiteral("9283")));
        QVERIFY(check.CheckPassword(QStringLiteral("новый")));
    }

    void unreadableRecordFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("folder") << "folder";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("being written") << "written";
    }
    void unreadableRecordFails()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(md5()));
        if (kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(QStringLiteral("nowhere"), md5()));
        std::optional<ByteFile> writer;
        if (kind == QLatin1String("written")) {
            writer.emplace(ByteFile::createForWriting(QStringLiteral("md5")));
            writer->write(Digest9283.constData(), Digest9283.size());
        }
        const int fds = openDescriptors();
        PasswordCheck check;
        try {
            check.CheckPassword(QStringLiteral("9283"));
            QFAIL("no failure");
        } catch (const PasswordRecordError& e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(QLatin1String("md5")));
        }
        // The digest was taken before the record was opened.
        QCOMPARE(check.PASSWORDHASH, QString::fromLatin1(Digest9283));
        QCOMPARE(openDescriptors(), fds);
    }

    // A record on a named pipe may come late: the check waits with the pump running, and an
    // aborted step ends the wait.
    void recordOnAPipeIsWaitedFor_data()
    {
        QTest::addColumn<bool>("writer");
        QTest::newRow("writer comes late") << true;
        QTest::newRow("no writer, step aborted") << false;
    }
    void recordOnAPipeIsWaitedFor()
    {
        QFETCH(bool, writer);
        const QByteArray fifo = QFile::encodeName(md5());
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const int fds = openDescriptors();
        constexpr int AbortAt = 5;
        // The writer comes once the record has been waited on with three pumps.
        std::promise<void> writerComes;
        CountedPumps pumps(writer ? 0 : AbortAt, 3, [&writerComes] { writerComes.set_value(); });
        PasswordCheck check;
        if (writer) {
            std::thread late([&fifo, comes = writerComes.get_future()] {
                comes.wait();
                const QByteArray record = Digest9283 + "abc";
                // Without a reader (the check ended early) there is nobody to write to.
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                [[maybe_unused]] const ssize_t n = ::write(fd, record.constData(), 35);
                ::close(fd);
            });
            bool matched = false;
            try {
                matched = check.CheckPassword(QStringLiteral("9283"));
            } catch (...) {
            }
            if (CountedPumps::count < 3)
                writerComes.set_value();
            late.join();
            QVERIFY(matched);
            QVERIFY2(CountedPumps::count >= 3, "the pump did not run while the record waited");
        } else {
            QVERIFY_THROWS_EXCEPTION(StepAborted, check.CheckPassword(QStringLiteral("9283")));
            QCOMPARE(CountedPumps::count, AbortAt);
        }
        QCOMPARE(openDescriptors(), fds);
    }

    // md5 may be written but its folder takes no new file: the record is rewritten in place.
    void recordInAFolderThatTakesNoNewFile()
    {
        const QString locked = m_dir->path(QStringLiteral("locked"));
        enterFolderThatTakesNoNewFile(locked, Digest9283 + "abc");
        if (QTest::currentTestFailed())
            return;

        const bool written = asAnotherUser([] {
            try {
                WritePasswordRecord(QStringLiteral("новый"));
                return true;
            } catch (...) {
                return false;
            }
        });
        leaveFolderThatTakesNoNewFile(locked);

        QVERIFY(written);
        const QByteArray after = readFile(locked + QStringLiteral("/md5"));
        QCOMPARE(after.size(), 35);
        QCOMPARE(after.left(32), PasswordDigest(QStringLiteral("новый")).toLatin1());
        QCOMPARE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("md5")});
    }

    // Rewritten in place, a record cut short by a failed write gets its old bytes back: the
    // user keeps the old password rather than none.
    void recordRewrittenInPlaceIsNeverLeftCut()
    {
        const QString locked = m_dir->path(QStringLiteral("locked"));
        // Shorter than a record, so that it fits under the limit that cuts the new one.
        const QByteArray old = "old-record";
        enterFolderThatTakesNoNewFile(locked, old);
        if (QTest::currentTestFailed())
            return;

        const bool written = asAnotherUser([] {
            // The file size limit cuts the write of the new record after 16 bytes.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16, 16};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                WritePasswordRecord(QStringLiteral("новый"));
                return true;
            } catch (const PasswordRecordError&) {
                return false;
            }
        });
        leaveFolderThatTakesNoNewFile(locked);

        QVERIFY(!written);
        QCOMPARE(readFile(locked + QStringLiteral("/md5")), old);
    }

    // Killed at its first write to md5 (the file-size limit's signal kills it there, before a
    // byte is written), a record being rewritten in place is still the old one: it is never
    // emptied first.
    void killedAtTheFirstWriteInPlaceLeavesTheOldRecord()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to act as another user");
        QVERIFY(QDir().mkdir(QStringLiteral("locked")));
        const QString locked = m_dir->path(QStringLiteral("locked"));
        const QByteArray old = Digest9283 + "abc";
        writeFile(locked + QStringLiteral("/md5"), old);
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QCOMPARE(::chown(QFile::encodeName(locked + QStringLiteral("/md5")).constData(),
                         nobody->pw_uid, nobody->pw_gid),
                 0);
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
        QVERIFY(QDir::setCurrent(locked));

        const int status = statusAsNobody([] {
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_FSIZE, &none);
            try {
                WritePasswordRecord(QStringLiteral("новый"));
            } catch (const PasswordRecordError&) {
            }
            return true;
        });
        QVERIFY(QDir::setCurrent(m_dir->path()));
        QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0755), 0);

        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ,
                 qPrintable(QStringLiteral("wait status %1").arg(status)));
        QCOMPARE(readFile(locked + QStringLiteral("/md5")), old);
    }

    // The new record's folder cannot be put on the disk: the failure says so, with the reason of
    // the call that failed, and the new record stands. A folder the user may write to but not
    // read is put on the disk with its file system, through the record.
    void folderThatCannotBeSynced_data()
    {
        QTest::addColumn<QStringList>("failing"); // names traced in the folder, "." itself
        QTest::addColumn<QStringList>("faults");  // strace's -e options
        QTest::addColumn<int>("error");           // 0: the record is written
        QTest::newRow("its sync fails")
            << QStringList{"."} << QStringList{"trace=fsync", "inject=fsync:error=EIO"} << EIO;
        QTest::newRow("it cannot be opened")
            << QStringList{"."} << QStringList{"trace=openat", "inject=openat:error=EIO"} << EIO;
        QTest::newRow("it may not be read, the file system is synced")
            << QStringList{"."} << QStringList{"trace=openat", "inject=openat:error=EACCES"} << 0;
        QTest::newRow("it may not be read, nor the record")
            << QStringList{".", "md5"} << QStringList{"trace=openat", "inject=openat:error=EACCES"}
            << EACCES;
        QTest::newRow("it may not be read, and the file system cannot be synced")
            << QStringList{".", "md5"}
            << QStringList{"trace=openat,syncfs", "inject=openat:error=EACCES:when=1",
                           "inject=syncfs:error=EIO"}
            << EIO;
    }
    void folderThatCannotBeSynced()
    {
        QFETCH(QStringList, failing);
        QFETCH(QStringList, faults);
        QFETCH(int, error);
        if (!isInjectedRun()) {
            if (!injectionRefused().isEmpty())
                QSKIP(qPrintable(injectionRefused()));
            writeFile(md5(), Digest9283 + "abc");
            QStringList options;
            for (const QString& name : std::as_const(failing))
                options << "-P" << QDir::cleanPath(m_dir->path(name));
            for (const QString& fault : std::as_const(faults))
                options << "-e" << fault;
            QVERIFY(runInjected(options, m_dir->path(), {"VEXLOCK_RECORD_DIR=" + m_dir->path()}));
            QCOMPARE(readFile(md5()).left(32),
                     PasswordDigest(QStringLiteral("changed")).toLatin1());
            return;
        }
        try {
            WritePasswordRecord(QStringLiteral("changed"));
            QCOMPARE(0, error);
        } catch (const PasswordRecordError& e) {
            QCOMPARE(e.step(), PasswordRecordError::Step::SyncFolder);
            QCOMPARE(e.error(), error);
        }
    }

    void replacedRecordKeepsItsOwnerAndMode_data()
    {
        QTest::addColumn<int>("oldMode");
        QTest::addColumn<bool>("sharedFolder"); // sticky and writable by all, as /tmp
        QTest::addColumn<bool>("linked");       // md5 a symbolic link to the record
        QTest::addColumn<int>("mode");          // the new record's
        QTest::addColumn<bool>("keepsOwner");
        QTest::newRow("private record") << 0640 << false << false << 0640 << true;
        QTest::newRow("set-user-ID, set-group-ID and sticky dropped")
            << 07750 << false << false << 0750 << true;
        QTest::newRow("the record md5 leads to") << 0640 << false << true << 0640 << true;
        // Anyone may have put it there: it hands on nothing, and the new record is root's.
        QTest::newRow("another user's record in a shared folder")
            << 0666 << true << false << 0644 << false;
    }
    // Replaced by another user (root in a user's folder), the record stays its owner's, with
    // its mode, so the owner is not locked out.
    void replacedRecordKeepsItsOwnerAndMode()
    {
        QFETCH(int, oldMode);
        QFETCH(bool, sharedFolder);
        QFETCH(bool, linked);
        QFETCH(int, mode);
        QFETCH(bool, keepsOwner);
        if (sharedFolder && ::geteuid() != 0)
            QSKIP("giving the record to another user needs root");
        const QString record = linked ? m_dir->path(QStringLiteral("real/md5")) : md5();
        if (linked) {
            QVERIFY(QDir().mkdir(QStringLiteral("real")));
            QVERIFY(QFile::link(QStringLiteral("real/md5"), md5()));
        }
        writeFile(record, Digest9283 + "abc");
        const QByteArray name = QFile::encodeName(record);
        if (sharedFolder)
            QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 01777), 0);
        struct stat before;
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            QVERIFY(nobody);
            QCOMPARE(::chown(name.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        QCOMPARE(::chmod(name.constData(), mode_t(oldMode)), 0);
        QCOMPARE(::stat(name.constData(), &before), 0);

        WritePasswordRecord(QStringLiteral("новый"));

        struct stat after;
        QCOMPARE(::stat(name.constData(), &after), 0);
        QVERIFY(after.st_ino != before.st_ino); // replaced, not rewritten
        QCOMPARE(after.st_uid, keepsOwner ? before.st_uid : ::geteuid());
        QCOMPARE(after.st_gid, keepsOwner ? before.st_gid : ::getegid());
        QCOMPARE(int(after.st_mode & 07777), mode);
        QCOMPARE(QFileInfo(md5()).isSymLink(), linked);
        PasswordCheck check;
        QVERIFY(check.CheckPassword(QStringLiteral("новый")));
    }

    void linkInASharedFolder_data()
    {
        QTest::addColumn<QString>("linkOwner");
        QTest::addColumn<bool>("followed");
        QTest::newRow("our own link") << "us" << true;
        QTest::newRow("the folder owner's link") << "folder owner" << true;
        QTest::newRow("another user's link") << "another user" << false;
    }
    // md5 a link in a sticky folder anyone may write to (as /tmp): one that another user may have
    // put there leads wherever they chose, and is not followed, as the kernel's protected_symlinks
    // refuses it. The file it leads to and the link stay.
    void linkInASharedFolder()
    {
        QFETCH(QString, linkOwner);
        QFETCH(bool, followed);
        if (::geteuid() != 0)
            QSKIP("giving a link to another user needs root");
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QVERIFY(QDir().mkdir(QStringLiteral("shared")));
        const QString shared = m_dir->path(QStringLiteral("shared"));
        const QByteArray folder = QFile::encodeName(shared);
        QCOMPARE(::chmod(folder.constData(), 01777), 0);
        if (linkOwner == QLatin1String("folder owner"))
            QCOMPARE(::chown(folder.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        const QString target = m_dir->path(QStringLiteral("target"));
        writeFile(target, "a file of root's");
        const QByteArray link = folder + "/md5";
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), link.constData()), 0);
        if (linkOwner != QLatin1String("us"))
            QCOMPARE(::lchown(link.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        QVERIFY(QDir::setCurrent(shared));

        std::optional<PasswordRecordError> error;
        try {
            WritePasswordRecord(QStringLiteral("новый"));
        } catch (const PasswordRecordError& e) {
            error = e;
        }
        QVERIFY(QDir::setCurrent(m_dir->path()));

        QVERIFY(QFileInfo(QFile::decodeName(link)).isSymLink());
        QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                        QDir::System),
                 QStringList{QStringLiteral("md5")});
        if (followed) {
            QVERIFY2(!error, error ? error->what() : "");
            QCOMPARE(readFile(target).left(32), PasswordDigest(QStringLiteral("новый")).toLatin1());
        } else {
            QVERIFY(error);
            QCOMPARE(int(error->step()), int(PasswordRecordError::Step::Create));
            QCOMPARE(error->error(), EACCES);
            QCOMPARE(readFile(target), QByteArray("a file of root's"));
        }
    }

    // FAT and exFAT give every file one owner and one mode, and refuse to set any, even those:
    // the new record, which has them already, is written all the same. Where the old record's
    // mode would have to be set, the refusal fails the change and leaves the old record.
    void fileSystemThatSetsNoOwnerOrMode_data()
    {
        QTest::addColumn<int>("oldMode");
        QTest::addColumn<bool>("written");
        QTest::newRow("the new record has the old one's mode") << 0600 << true;
        QTest::newRow("the old record's mode cannot be given") << 0640 << false;
    }
    void fileSystemThatSetsNoOwnerOrMode()
    {
        QFETCH(int, oldMode);
        QFETCH(bool, written);
        const QByteArray old = Digest9283 + "abc";
        if (!isInjectedRun()) {
            if (!injectionRefused().isEmpty())
                QSKIP(qPrintable(injectionRefused()));
            writeFile(md5(), old);
            QCOMPARE(::chmod(QFile::encodeName(md5()).constData(), mode_t(oldMode)), 0);
            QVERIFY(runInjected({"-e", "trace=fchmod,fchown", "-e", "inject=fchmod:error=ENOSYS",
                                 "-e", "inject=fchown:error=ENOSYS"},
                                m_dir->path(), {"VEXLOCK_RECORD_DIR=" + m_dir->path()}));
            const QByteArray record = readFile(md5());
            if (written)
                QCOMPARE(record.left(32), PasswordDigest(QStringLiteral("новый")).toLatin1());
            else
                QCOMPARE(record, old);
            QCOMPARE(QDir(m_dir->path())
                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{QStringLiteral("md5")});
            return;
        }
        try {
            WritePasswordRecord(QStringLiteral("новый"));
            QVERIFY(written);
        } catch (const PasswordRecordError& e) {
            QVERIFY2(!written, e.what());
            QCOMPARE(e.step(), PasswordRecordError::Step::KeepMode);
            QCOMPARE(e.error(), ENOSYS);
        }
    }

    void writtenRecordIsThirtyFiveBytes_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("previous");
        QTest::newRow("new file") << "1234" << QByteArray();
        QTest::newRow("replaces a longer record")
            << "пароль" << QByteArray(Digest9283 + "abc\r\nmore lines\n" + QByteArray(500, 'x'));
        QTest::newRow("empty password") << "" << QByteArray(Digest9283 + "abc");
        QTest::newRow("spaces") << "  a b  " << QByteArray(Digest9283 + "abc");
    }
    void writtenRecordIsThirtyFiveBytes()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, previous);
        if (!previous.isNull())
            writeFile(md5(), previous);
        static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{32}[a-z]{3}$"));
        const int fds = openDescriptors();
        for (int round = 0; round < 20; ++round) {
            WritePasswordRecord(password);
            const QByteArray record = readFile(md5());
            QCOMPARE(record.size(), 35);
            QVERIFY2(shape.match(QString::fromLatin1(record)).hasMatch(), record.constData());
            QCOMPARE(record.left(32), PasswordDigest(password).toLatin1());
            PasswordCheck check;
            QVERIFY(check.CheckPassword(password));
        }
        QCOMPARE(openDescriptors(), fds);
        // No temporary file is left beside the record.
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("md5")});
    }

    void failedWriteKeepsThePreviousRecord_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("md5 is a folder") << "folder";
        QTest::newRow("md5 links into a missing folder") << "dangling";
        QTest::newRow("disk full") << "full";
        QTest::newRow("current folder removed") << "removed";
    }
    void failedWriteKeepsThePreviousRecord()
    {
        QFETCH(QString, fault);
        const QByteArray previous = Digest9283 + "abc";
        QString expectedRecord = md5();
        if (fault == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(md5()));
        else if (fault == QLatin1String("dangling"))
            QVERIFY(QFile::link(QStringLiteral("missing/md5"), md5()));
        else
            writeFile(md5(), previous);

        // A file-size limit below 35 bytes makes the system refuse the write, as a full disk
        // would; the record's folder is otherwise fine.
        rlimit oldLimit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (fault == QLatin1String("full")) {
            rlimit small = oldLimit;
            small.rlim_cur = 10;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        QTemporaryDir gone;
        if (fault == QLatin1String("removed")) {
            QVERIFY(QDir::setCurrent(gone.path()));
            QVERIFY(gone.remove());
        }

        const int fds = openDescriptors();
        bool failed = false;
        try {
            WritePasswordRecord(QStringLiteral("новый"));
        } catch (const PasswordRecordError& e) {
            failed = QString::fromUtf8(e.what()).contains(QLatin1String("md5"));
        }
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(QDir::setCurrent(m_dir->path()));

        QVERIFY(failed);
        QCOMPARE(openDescriptors(), fds);
        if (fault == QLatin1String("folder"))
            QVERIFY(QFileInfo(md5()).isDir());
        else if (fault == QLatin1String("dangling"))
            QVERIFY(!QFileInfo::exists(md5()) && QFileInfo(md5()).isSymLink());
        else
            QCOMPARE(readFile(md5()), previous);
        // Nothing half-written is left beside it.
        QCOMPARE(
            QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{QStringLiteral("md5")});
    }
};

QTEST_GUILESS_MAIN(TestPasswordRecord)
#include "test_password_record.moc"
