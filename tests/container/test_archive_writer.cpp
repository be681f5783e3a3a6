/*
 * Checks ArchiveWriter: the exact bytes it lays down, its refusal of members whose encoded bytes a
 * reader would take for a separator, and how failures end it. A writer is created with the archive
 * path and a first source, takes members through appendMember, and is ended by finish. A refused
 * member is cut back while the writer stays open. Write errors, an abort from the event pump, or a
 * refusal that cannot be cut back all leave the writer closed.
 */
#include "container/archive_writer.h"

#include "archive_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace Vexlock;
using namespace TestSupport;
using namespace ArchiveTestSupport;

class TestArchiveWriter : public QObject, ArchiveFiles
{
    Q_OBJECT

private slots:
    // Exact archive bytes: each member encoded with the counter from 1, then the separator.
    void writerLaysOutMembers_data()
    {
        QTest::addColumn<QByteArrayList>("members");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("archive");
        // Key "123": positions 2, 0, 1 for bytes 1..3, so "abc" gains 2, 0, 1.
        QTest::newRow("one empty member") << QByteArrayList{""} << QByteArray("123") << Sep;
        QTest::newRow("one member of 3 bytes")
            << QByteArrayList{"abc"} << QByteArray("123") << QByteArray("cbd|end|");
        // The empty member adds only its separator, and the third "abc" encodes as the first one
        // did.
        QTest::newRow("counter restarts per member")
            << QByteArrayList{"abc", "", "abc"} << QByteArray("123")
            << QByteArray("cbd|end||end|cbd|end|");
    }

    void writerLaysOutMembers()
    {
        QFETCH(QByteArrayList, members);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, archive);
        QCOMPARE(readFile(writeArchive(members, key)), archive);
    }

    // The writer refuses a member that a reader would split or shift, and cuts the archive back
    // to the end of the member before it, so it never holds a false separator and can go on.
    void writerRefusesMembersReadAsSeparators_data()
    {
        QTest::addColumn<QByteArray>("encoded"); // the member's bytes once encoded
        QTest::addColumn<MemberProblem>("problem");
        const auto holds = MemberProblem::HoldsSeparator;
        QTest::newRow("separator inside") << QByteArray("xx|end|yy") << holds;
        // Followed by its own separator, this becomes "xx|end|end|", which puts an extra boundary
        // four bytes early.
        QTest::newRow("ends in |end") << QByteArray("xx|end") << MemberProblem::MovesSeparator;
        // The previous member's separator ends in a bar, which forms another separator together
        // with "end|".
        QTest::newRow("starts with end|") << QByteArray("end|yy") << holds;
        QTest::newRow("separator alone") << Sep << holds;
        // The separator starts two bytes before the end of the first block and finishes in the
        // next one.
        QByteArray straddling(BlockSize - 2, 'q');
        straddling += "|end|";
        QTest::newRow("across a block") << straddling << holds;
    }

    void writerRefusesMembersReadAsSeparators()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(MemberProblem, problem);
        const QByteArray key("98");
        // Key "98": every even-numbered byte is shifted by 9, the others are not.
        const QByteArray plain = referenceDecode(encoded, key);
        // Encoding the plain bytes must give the row's encoded bytes back, or the row would test a
        // different member.
        QCOMPARE(referenceEncode(plain, key), encoded);

        const QString first = fileWith("abc");
        const QString bad = fileWith(plain);
        const QString last = fileWith("last");
        const QString archive = freshPath();
        EventPump pump;
        ArchiveWriter writer;
        writer.create(archive, first);
        {
            ByteFile in = ByteFile::openForReading(first);
            writer.appendMember(in, key, pump);
        }
        {
            ByteFile in = ByteFile::openForReading(bad);
            try {
                writer.appendMember(in, key, pump);
                QFAIL("the member was taken");
            } catch (const ArchiveMemberError& e) {
                QCOMPARE(e.problem(), problem);
            }
        }
        QVERIFY(writer.isOpen());
        // The refused member is cut away, leaving only the first member and its separator.
        QCOMPARE(readFile(archive), referenceEncode("abc", key) + Sep);

        // Another member follows the last complete one; the archive reads as the two.
        {
            ByteFile in = ByteFile::openForReading(last);
            writer.appendMember(in, key, pump);
        }
        writer.finish();
        const QByteArray onDisk = readFile(archive);
        QCOMPARE(onDisk, referenceEncode("abc", key) + Sep + referenceEncode("last", key) + Sep);
        // "abc" and its separator end at 3 + 5 = 8, and "last" and its separator end at 8 + 4 + 5
        // = 17.
        QCOMPARE(byteWindowBoundaries(onDisk), (Boundaries{8, 17}));
        QCOMPARE(readArchive(archive, key), (QByteArrayList{"abc", "last"}));
    }

    // A refused member that cannot be cut off (the archive is a pipe or a device) ends the
    // archive as any other failure does.
    void refusedMemberInAnArchiveThatCannotBeCut()
    {
        const QString first = fileWith("abc");
        const QString bad = fileWith(referenceDecode("xx|end|yy", "98"));
        EventPump pump;
        ArchiveWriter writer;
        // /dev/null takes writes but cannot be cut back.
        writer.create("/dev/null", first);
        {
            ByteFile in = ByteFile::openForReading(first);
            writer.appendMember(in, "98", pump);
        }
        ByteFile in = ByteFile::openForReading(bad);
        QVERIFY_THROWS_EXCEPTION(ArchiveMemberError, writer.appendMember(in, "98", pump));
        QVERIFY(!writer.isOpen());
    }

    // An endless member source (a device) stops the step at the pump's abort, as any long
    // member does: the archive is closed and keeps what was written.
    void endlessSourceStopsAtTheAbort()
    {
        // The counter is static so that the captureless callback can reach it.
        static int pumps = 0;
        pumps = 0;
        EventPump::setProcessEventsForTesting([] {
            // Aborts on the third pump, while the endless member is still being copied.
            if (++pumps == 3)
                EventPump::abortAllSteps();
        });
        const QString first = fileWith("abc");
        const QString archive = freshPath();
        ArchiveWriter writer;
        writer.create(archive, first);
        ByteFile endless = ByteFile::openForReading(QStringLiteral("/dev/zero"));
        EventPump pump;
        bool aborted = false;
        try {
            writer.appendMember(endless, "123", pump);
        } catch (const StepAborted&) {
            aborted = true;
        }
        // Both hooks are restored so that later tests pump normally.
        EventPump::setProcessEventsForTesting(nullptr);
        EventPump::resetAbortForTesting();
        QVERIFY(aborted);
        QCOMPARE(pumps, 3);
        QVERIFY(!writer.isOpen());
        // What was written before the abort stays in the archive.
        QVERIFY(QFileInfo(archive).size() > 0);
    }

    void furtherSourceThatIsTheArchiveFails()
    {
        const QString first = fileWith("abc");
        QDir(folder()).mkpath("sub");
        const QString archive = path("sub/open-archive");
        EventPump pump;
        ArchiveWriter writer;
        writer.create(archive, first);
        {
            ByteFile in = ByteFile::openForReading(first);
            writer.appendMember(in, "123", pump);
        }
        // The plain path and a spelling through ".." and "." both name the open archive, and both
        // are refused as sources.
        for (const QString& text : {archive, path("sub/../sub/./open-archive")})
            QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::openForReading(text));
        writer.finish();
        QCOMPARE(readFile(archive), QByteArray("cbd|end|"));
    }

    void archiveNamingTheSourceIsNotCreated()
    {
        const QString source = fileWith("keep me");
        ArchiveWriter writer;
        // The source file under another spelling of its path.
        const QString sameFile = folder() + "/./" + QFileInfo(source).fileName();
        QVERIFY_THROWS_EXCEPTION(FileError, writer.create(sameFile, source));
        QVERIFY(!writer.isOpen());
        // The source keeps its bytes.
        QCOMPARE(readFile(source), QByteArray("keep me"));
    }

    void unopenableFilesFail()
    {
        const QString regular = fileWith("plain");
        EventPump pump;
        ArchiveWriter writer;
        // A path under a regular file cannot be created.
        QVERIFY_THROWS_EXCEPTION(FileError, writer.create(regular + "/archive", regular));
        QVERIFY_THROWS_EXCEPTION(FileError, writer.create(folder(), regular));
        ByteFile in = ByteFile::openForReading(regular);
        // Appending without a successful create fails.
        QVERIFY_THROWS_EXCEPTION(FileError, writer.appendMember(in, "123", pump));
    }

    void writeFailureClosesTheArchive()
    {
        // The test is skipped where /dev/full does not exist.
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full");
        const QString source = fileWith(QByteArray(1000, 'z'));
        EventPump pump;
        ArchiveWriter writer;
        // Writes to /dev/full fail for lack of space, so the append throws and closes the writer.
        writer.create("/dev/full", source);
        ByteFile in = ByteFile::openForReading(source);
        QVERIFY_THROWS_EXCEPTION(FileError, writer.appendMember(in, "123", pump));
        QVERIFY(!writer.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestArchiveWriter)
#include "test_archive_writer.moc"
