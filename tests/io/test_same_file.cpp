/*
 * Tests findSameFile and findSharedRead, which take a list of planned files, each a name or a
 * standard-stream descriptor with its planned use, and report the first pair that are one file in
 * a way the uses forbid, as indices written and other. initTestCase builds one fixture in a
 * temporary folder for all tests: two files, a folder, links to each, a hard link, a named pipe
 * and a self-referring link, and makes that folder current until cleanupTestCase restores the old
 * one. Further tests check which names are taken as descriptors or as written in place, and that
 * names whose lookup fails are thrown rather than passed.
 */
#include "io/same_file.h"
#include "test_mount.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;

namespace {

// Short names for the planned uses, to keep the table rows on one line.
constexpr PlannedUse R = PlannedUse::Read;
constexpr PlannedUse InPlace = PlannedUse::WriteInPlace;
constexpr PlannedUse Renamed = PlannedUse::WriteRenamed;
constexpr PlannedUse Alone = PlannedUse::WriteAlone;
constexpr PlannedUse Secret = PlannedUse::ReadAlone;

// A name, or "#N" for the standard stream with descriptor N.
PlannedFile planned(const QString& text, PlannedUse use)
{
    // "#1" gives descriptor 1 with an empty name; any other text is a name, with -1 as its
    // descriptor.
    if (text.startsWith(QLatin1Char('#')))
        return PlannedFile{{}, text.mid(1).toInt(), use};
    return PlannedFile{text, -1, use};
}

} // namespace

// Lets a list of planned files be a QTest data column and be fetched.
Q_DECLARE_METATYPE(QList<PlannedFile>)

class TestSameFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The current folder before the tests, put back in cleanupTestCase.
    QString m_previous;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        for (const char* name : {"a", "b"}) {
            QFile file(QString::fromLatin1(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("bytes");
        }
        QVERIFY(QDir().mkdir("sub"));
        QVERIFY(QFile::link("a", "link-to-a"));
        QVERIFY(QFile::link("sub", "link-to-sub"));
        // A second hard name for "a": a different name, the same file.
        QVERIFY(::link("a", "hard-a") == 0);
        QVERIFY(::mkfifo("fifo", 0600) == 0);
        // A link to itself, so looking it up fails with ELOOP.
        QVERIFY(::symlink("loop", "loop") == 0);
    }
    void cleanupTestCase() { QDir::setCurrent(m_previous); }

    void clashes_data()
    {
        QTest::addColumn<QList<PlannedFile>>("files");
        QTest::addColumn<int>("written"); // -1: no clash
        QTest::addColumn<int>("other");

        QTest::newRow("different files")
            << QList{planned("a", R), planned("b", Renamed)} << -1 << -1;
        QTest::newRow("a name not there yet")
            << QList{planned("a", R), planned("new", Renamed)} << -1 << -1;
        // written is the index of the output that meets an earlier file, other the index of that
        // file.
        QTest::newRow("the same name") << QList{planned("a", R), planned("a", Renamed)} << 1 << 0;
        QTest::newRow("another spelling")
            << QList{planned("a", R), planned("sub/../a", InPlace)} << 1 << 0;
        QTest::newRow("a symbolic link")
            << QList{planned("link-to-a", R), planned("a", Renamed)} << 1 << 0;
        QTest::newRow("a hard link")
            << QList{planned("a", R), planned("hard-a", Renamed)} << 1 << 0;
        QTest::newRow("two renamed to one place")
            << QList{planned("new", Renamed), planned("./sub/../new", Renamed)} << 1 << 0;
        // /proc/self/cwd leads to the current folder, so both names are the same place although no
        // file is there yet.
        QTest::newRow("two renamed to one place through /proc")
            << QList{planned("new", Renamed), planned("/proc/self/cwd/new", Renamed)} << 1 << 0;
        QTest::newRow("two renamed to one place through a link to the folder")
            << QList{planned("sub/new", Renamed), planned("link-to-sub/new", Renamed)} << 1 << 0;
        // The same last name in two different folders is two places.
        QTest::newRow("one name in two folders")
            << QList{planned("new", Renamed), planned("sub/new", Renamed)} << -1 << -1;
        // A renamed output replaces the link, never the file it leads to.
        QTest::newRow("renamed over a link to another output")
            << QList{planned("a", Renamed), planned("link-to-a", Renamed)} << -1 << -1;
        QTest::newRow("two in place, one file")
            << QList{planned("a", InPlace), planned("hard-a", InPlace)} << 1 << 0;
        // A device read and written in place does not clash.
        QTest::newRow("a device read and written")
            << QList{planned("/dev/null", R), planned("/dev/null", InPlace)} << -1 << -1;
        QTest::newRow("standard output twice")
            << QList{planned("#1", InPlace), planned("#1", InPlace)} << 1 << 0;
        // "a" at 2 meets "a" at 1 before "b" at 3 meets "b" at 0, so only the first pair is
        // reported: 2 and 1.
        QTest::newRow("the first clash, in the order written")
            << QList{planned("b", R), planned("a", R), planned("a", Renamed), planned("b", Renamed)}
            << 2 << 1;
        // An output written alone clashes with any other writer of its device, reported with the
        // alone one as written, 0 here.
        QTest::newRow("written alone, on a device written too")
            << QList{planned("/dev/null", Alone), planned("/dev/null", InPlace)} << 0 << 1;
        QTest::newRow("written alone, on a device read")
            << QList{planned("/dev/null", R), planned("/dev/null", Alone)} << -1 << -1;
        QTest::newRow("written alone into a file read")
            << QList{planned("a", R), planned("hard-a", Alone)} << 1 << 0;
    }
    void clashes()
    {
        QFETCH(QList<PlannedFile>, files);
        QFETCH(int, written);
        QFETCH(int, other);
        const std::optional<SameFile> found = findSameFile(files);
        QCOMPARE(found.has_value(), written >= 0);
        if (found) {
            QCOMPARE(found->written, written);
            QCOMPARE(found->other, other);
        }
    }

    void sharedReads_data()
    {
        QTest::addColumn<QList<PlannedFile>>("files");
        QTest::addColumn<int>("later"); // -1: no clash
        QTest::addColumn<int>("earlier");

        QTest::newRow("a secret of its own")
            << QList{planned("a", R), planned("b", Secret)} << -1 << -1;
        // A secret read from the data's own file clashes; the later index comes first.
        QTest::newRow("a secret in the data's file")
            << QList{planned("a", R), planned("hard-a", Secret)} << 1 << 0;
        QTest::newRow("the data's file twice")
            << QList{planned("a", R), planned("a", R)} << -1 << -1;
        QTest::newRow("two secrets in one file")
            << QList{planned("b", Secret), planned("b", Secret)} << -1 << -1;
        // The pipe read twice clashes (2 and 1), while the regular file read twice or two reads of
        // one secret do not.
        QTest::newRow("a named pipe read twice")
            << QList{planned("a", R), planned("fifo", R), planned("fifo", R)} << 2 << 1;
        // A device holding both the data and the secret is not a clash.
        QTest::newRow("a secret and the data on one device")
            << QList{planned("/dev/null", R), planned("/dev/null", Secret)} << -1 << -1;
        // Reads never clash with what is written: that is findSameFile's part.
        QTest::newRow("read and written")
            << QList{planned("a", R), planned("a", Renamed)} << -1 << -1;
    }
    void sharedReads()
    {
        QFETCH(QList<PlannedFile>, files);
        QFETCH(int, later);
        QFETCH(int, earlier);
        const std::optional<SameFile> found = findSharedRead(files);
        QCOMPARE(found.has_value(), later >= 0);
        if (found) {
            QCOMPARE(found->written, later);
            QCOMPARE(found->other, earlier);
        }
    }

    void namesThatCannotBeLookedAt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("use");
        QTest::addColumn<int>("error"); // 0: the name meets nothing
        const QString tooLong = QString(300, QLatin1Char('x'));
        // Every kind of use gets the same four names: two failing lookups and two that meet
        // nothing.
        for (const auto& [use, text] : {std::pair{R, "read"},
                                        {Secret, "read alone"},
                                        {InPlace, "written in place"},
                                        {Renamed, "renamed into place"},
                                        {Alone, "written alone"}}) {
            QTest::addRow("a loop of links, %s", text) << "loop" << int(use) << ELOOP;
            QTest::addRow("a name too long, %s", text) << tooLong << int(use) << ENAMETOOLONG;
            QTest::addRow("no such file, %s", text) << "new" << int(use) << 0;
            // "a" is a file, so "a/x" cannot exist; like "new" it counts as nothing there.
            QTest::addRow("under a file, %s", text) << "a/x" << int(use) << 0;
        }
    }
    // A name the system cannot look at might be any file, a source among them: the check fails
    // naming it rather than pass it as meeting nothing.
    void namesThatCannotBeLookedAt()
    {
        QFETCH(QString, name);
        QFETCH(int, use);
        QFETCH(int, error);
        const PlannedUse planned = PlannedUse(use);
        // Reads are checked by findSharedRead, all other uses by findSameFile.
        const bool read = planned == R || planned == Secret;
        const QList<PlannedFile> files{PlannedFile{"b", -1, R}, PlannedFile{name, -1, planned}};
        const auto check = [&] { return read ? findSharedRead(files) : findSameFile(files); };
        // With nothing there, neither check reports a clash.
        if (error == 0) {
            QVERIFY(!check().has_value());
            QVERIFY(!findSameFile(files).has_value());
            return;
        }
        try {
            check();
            QFAIL("no failure");
        } catch (const FileError& e) {
            QCOMPARE(e.name(), name);
            QCOMPARE(e.error(), error);
            // The failure names the operation planned: opening for reading for read uses, creating
            // for the rest.
            QCOMPARE(e.operation(), read ? FileOperation::OpenForReading : FileOperation::Create);
        }
        // findSameFile also throws for these names, even when the failing name is only read.
        QVERIFY_THROWS_EXCEPTION(FileError, findSameFile(files));
    }

    // Standard input a pipe: a name that leads to it is that pipe.
    void standardInputAsAPipe()
    {
        int ends[2];
        QVERIFY(::pipe(ends) == 0);
        const QString name = QStringLiteral("/proc/self/fd/%1").arg(ends[0]);
        // The read end's /proc name is the same pipe as the descriptor, whether read as data or as
        // a secret; an unrelated file is not.
        QVERIFY(findSharedRead({PlannedFile{{}, ends[0], R}, planned(name, Secret)}).has_value());
        QVERIFY(findSharedRead({PlannedFile{{}, ends[0], R}, planned(name, R)}).has_value());
        QVERIFY(!findSharedRead({PlannedFile{{}, ends[0], R}, planned("a", Secret)}).has_value());
        ::close(ends[0]);
        ::close(ends[1]);
    }

    // Two names of one folder, as a container's volume is: the outputs land in one place.
    void oneFolderMountedTwice()
    {
        QVERIFY(QDir().mkpath("real"));
        // A bind mount gives the folder "real" a second name, "alias".
        const TestSupport::TestMount mount(TestSupport::TestMount::Kind::Bind, "real", "alias");
        // Skips the test when the mount could not be made.
        SKIP_UNLESS_MOUNTED(mount);
        const std::optional<SameFile> found =
            findSameFile({planned("real/n.vx", Renamed), planned("alias/n.vx", Renamed)});
        QVERIFY(found.has_value());
        QCOMPARE(found->written, 1);
        // Different names under the two mounts do not clash.
        QVERIFY(!findSameFile({planned("real/n.vx", Renamed), planned("alias/k", Renamed)}));
    }

    void writtenInPlace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("descriptor");
        // descriptor: the name leads to an open descriptor; inPlace: it is written where it stands
        // rather than renamed into place.
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("/dev/stdin") << "/dev/stdin" << true << true;
        QTest::newRow("/dev/stdout") << "/dev/stdout" << true << true;
        QTest::newRow("/dev/stderr") << "/dev/stderr" << true << true;
        QTest::newRow("/dev/fd/N") << "/dev/fd/7" << true << true;
        QTest::newRow("/proc/self/fd/N") << "/proc/self/fd/1" << true << true;
        QTest::newRow("/proc/PID/fd/N") << "/proc/123/fd/4" << true << true;
        QTest::newRow("/proc/thread-self/fd/N") << "/proc/thread-self/fd/0" << true << true;
        QTest::newRow("a thread's descriptor") << "/proc/1/task/1/fd/2" << true << true;
        // The name is judged after "..", "." and repeated parts are resolved, so this still names
        // descriptor 1.
        QTest::newRow("another spelling") << "/dev/../dev/fd/./1" << true << true;
        QTest::newRow("no number") << "/dev/fd/x" << false << false;
        QTest::newRow("the descriptors' folder") << "/proc/self/fd" << false << false;
        QTest::newRow("another name under /dev") << "/dev/stdout2" << false << false;
        QTest::newRow("a file through /proc") << "/proc/self/cwd/a" << false << false;
        // Devices and named pipes are written in place although they are not descriptor names;
        // regular files, links, folders and new names are not.
        QTest::newRow("a device") << "/dev/null" << false << true;
        QTest::newRow("a named pipe") << "fifo" << false << true;
        QTest::newRow("a file") << "a" << false << false;
        QTest::newRow("a link to a file") << "link-to-a" << false << false;
        QTest::newRow("nothing there yet") << "new" << false << false;
        QTest::newRow("a folder") << "sub" << false << false;
    }
    void writtenInPlace()
    {
        QFETCH(QString, name);
        QFETCH(bool, descriptor);
        QFETCH(bool, inPlace);
        QCOMPARE(namesADescriptor(name), descriptor);
        QCOMPARE(isWrittenInPlace(name), inPlace);
    }

    // A standard stream is the file its descriptor leads to.
    void standardStreams()
    {
        QFile file("a");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const int fd = file.handle();
        // The descriptor leads to "a", so renaming onto its hard link "hard-a" clashes while "b"
        // does not.
        QVERIFY(findSameFile({PlannedFile{{}, fd, R}, planned("hard-a", Renamed)}).has_value());
        QVERIFY(!findSameFile({PlannedFile{{}, fd, R}, planned("b", Renamed)}).has_value());
    }
};

QTEST_GUILESS_MAIN(TestSameFile)
#include "test_same_file.moc"
