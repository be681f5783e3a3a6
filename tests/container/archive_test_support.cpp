/*
 * Models the archive format for tests and runs the real container so the two can be compared.
 * byteWindowBoundaries finds separator ends with a five-byte window, and referenceEncode and
 * referenceDecode apply the digit-key shift byte by byte. referenceExtract combines them into what
 * a forward-only reader restores, including failure and a member limit. ArchiveFiles writes
 * archives with ArchiveWriter and reads them back with ArchiveReader, in files or in memory.
 * RecordingSink checks one pass's call order, and PipeWriter feeds a named pipe in uneven pieces.
 */
#include "archive_test_support.h"

#include "container/archive_reader.h"
#include "container/archive_scan.h"
#include "container/archive_writer.h"
#include "io/memory_device.h"

#include <QFile>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace ArchiveTestSupport {

// Each byte enters x1 and pushes older ones toward x5, so x5..x1 are the last five bytes in order.
// A match records k, the count of bytes read, which is the offset just past it. The window is
// never cleared, so matches sharing bytes are each reported.
Boundaries byteWindowBoundaries(const QByteArray& data)
{
    quint8 x1 = 0, x2 = 0, x3 = 0, x4 = 0, x5 = 0;
    qint64 k = 0;
    Boundaries found;
    for (const char c : data) {
        ++k;
        x5 = x4;
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = quint8(c);
        if (x5 == 0x7C && x4 == 0x65 && x3 == 0x6E && x2 == 0x64 && x1 == 0x7C)
            found.push_back(k);
    }
    return found;
}

namespace {

// counter starts at 1 and rises before each byte, so byte n uses position (n + 2) mod key length;
// with key 1234 the shifts run 2, 3, 0, 1, 2, 3, 0, 1, since position 0 gives none. A non-digit
// key character also shifts by 0, and the sum wraps modulo 256 through char, so the opposite sign
// restores every byte.
QByteArray referenceTransform(const QByteArray& in, const QByteArray& key, int sign)
{
    QByteArray out = in;
    qint64 counter = 1;
    for (qsizetype n = 0; n < in.size(); ++n) {
        ++counter;
        const qint64 position = counter % key.size();
        int shift = 0;
        if (position != 0) {
            const char c = key[position - 1];
            if (c >= '0' && c <= '9')
                shift = c - '0';
        }
        out[n] = char(quint8(in[n]) + sign * shift);
    }
    return out;
}

} // namespace

QByteArray referenceEncode(const QByteArray& in, const QByteArray& key)
{
    return referenceTransform(in, key, 1);
}
QByteArray referenceDecode(const QByteArray& in, const QByteArray& key)
{
    return referenceTransform(in, key, -1);
}

QByteArray trickyBytes(QRandomGenerator& random)
{
    static const QByteArrayList tokens = {
        "|end|", "|end|end|", "|end|end|end|", "|",     "|e",       "|en", "|end", "end|", "nd|",
        "d|",    "||end|",    "|end||",        "|ned|", "|en|end|", "e",   "n",    "d"};
    QByteArray data;
    // Between 0 and 299 pieces, one in three a separator fragment or overlap from the list,
    // otherwise 0 to 5 random bytes; the result may be empty.
    const int count = random.bounded(300);
    for (int i = 0; i < count; ++i) {
        if (random.bounded(3) == 0) {
            data += tokens[random.bounded(tokens.size())];
        } else {
            const int run = random.bounded(6);
            for (int j = 0; j < run; ++j)
                data += char(random.bounded(256));
        }
    }
    return data;
}

Boundaries slotsOf(const QString& archive)
{
    EventPump pump;
    Boundaries bounds{0};
    scanArchive(archive, pump, [&bounds](qint64 end) { bounds.push_back(end); });
    return bounds;
}

// The separator's length comes off the slot: for bounds {0, 8, 13} member 1 has 3 bytes and member
// 2 has 0; overlapping separators can make it negative.
qint64 lengthOfMember(const Boundaries& bounds, qint64 m)
{
    return bounds[size_t(m)] - bounds[size_t(m - 1)] - Sep.size();
}

Extracted referenceExtract(const QByteArray& archive, const QByteArray& key, qint64 maxMembers)
{
    Boundaries ends = byteWindowBoundaries(archive);
    Extracted result;
    // Past maxMembers the boundaries are cut and tooMany is set.
    if (qint64(ends.size()) > maxMembers) {
        ends.resize(std::size_t(maxMembers));
        result.tooMany = true;
    }
    // pos moves on its own: by a member's length only when positive, then past a separator when
    // another member follows. With ends {6, 10} member 2's length is 10 - 6 - 5 = -1, so nothing
    // is read and pos stays.
    qsizetype pos = 0;
    for (size_t m = 0; m < ends.size(); ++m) {
        const qint64 start = m == 0 ? 0 : ends[m - 1];
        const qint64 length = ends[m] - start - Sep.size();
        QByteArray plain;
        if (length > 0) {
            plain = referenceDecode(archive.mid(pos, length), key);
            pos += length;
        }
        const bool another = m + 1 < ends.size();
        // mid stops at the archive's end, so a member running past it keeps only the bytes there
        // as failedPart.
        if (pos > archive.size() || (another && pos + Sep.size() > archive.size())) {
            result.failedPart = plain;
            result.fails = true;
            return result;
        }
        result.members << plain;
        if (another)
            pos += Sep.size();
    }
    return result;
}

// Keeps what a one-pass extraction hands on, and checks that it comes in the promised order.

void RecordingSink::begin(qint64 m)
{
    // In order only with no member open and m the next number after those ended; once false,
    // inOrder stays false.
    inOrder = inOrder && !open && m == ended.size() + 1;
    open = true;
    current.clear();
}

void RecordingSink::write(const char* data, qsizetype size)
{
    // A write outside an open member, or one of zero bytes, breaks the order.
    inOrder = inOrder && open && size > 0;
    current.append(data, size);
}

void RecordingSink::end(qint64 m)
{
    inOrder = inOrder && open && m == ended.size() + 1;
    ended << current;
    open = false;
}

void RecordingSink::drop(qint64 m)
{
    // A dropped member is not added to ended, so the next begin must carry the same number again;
    // current is cleared only by that begin.
    inOrder = inOrder && open && m == ended.size() + 1;
    open = false;
}

PipeWriter::PipeWriter(const QString& pipe, const QByteArray& bytes, quint32 seed)
    : m_thread([name = QFile::encodeName(pipe), bytes, seed] {
          // A reader that stops early makes the write fail, not the test end.
          sigset_t pipeSignal;
          sigemptyset(&pipeSignal);
          sigaddset(&pipeSignal, SIGPIPE);
          pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
          QRandomGenerator random(seed);
          // Opening a named pipe for writing waits for a reader; if the open fails the thread ends
          // having written nothing.
          const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
          if (fd < 0)
              return;
          for (qsizetype done = 0; done < bytes.size();) {
              // Usually 1 to 9 bytes, but one time in four up to three blocks, capped by what is
              // left.
              const qsizetype piece = std::min<qsizetype>(
                  bytes.size() - done, random.bounded(4) == 0
                                           ? random.bounded(3 * int(BlockSize)) + 1
                                           : random.bounded(9) + 1);
              const ssize_t n = ::write(fd, bytes.constData() + done, size_t(piece));
              // A short write moves on by what was taken; an error such as EPIPE, with SIGPIPE
              // blocked, ends the loop.
              if (n <= 0)
                  break;
              done += n;
              if (random.bounded(8) == 0)
                  std::this_thread::yield();
          }
          ::close(fd);
      })
{
}

void addTrickyArchives()
{
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("one empty member") << Sep;
    QTest::newRow("nine bytes") << QByteArray("|end|end|");
    QTest::newRow("member ends in |end") << QByteArray("abc|end|end|xyz|end|uvw|end|");
    QTest::newRow("member starts with end|") << QByteArray("ab|end|end|cd|end|");
    QTest::newRow("trailing bytes") << QByteArray("abc|end|de|en");
    QTest::newRow("trailing bytes after a member of length -1") << QByteArray("a|end|end|bcdefgh");
    QTest::newRow("stream ahead, archive ends in the skipped bytes")
        << QByteArray("a|end|end|bb|end|c");
    QTest::newRow("stream ahead, archive ends in a member") << QByteArray("|end|end|abc|end|");
    // Past six overlapping separators the stream runs beyond the end.
    QTest::newRow("flood of eight") << QByteArray("|end|end|end|end|end|end|end|end|");
    QTest::newRow("flood of five, then bytes") << QByteArray("|end|end|end|end|end|xyzuvw");
    QTest::newRow("separator split by bars") << QByteArray("||end||end|||");
    // Overlaps straddling the ends of the read blocks, by a byte more each time.
    for (int before = 0; before <= 9; ++before) {
        QByteArray data(2 * BlockSize + 50, 'a');
        data.replace(BlockSize - before, 9, "|end|end|");
        data.replace(2 * BlockSize - before, 5, Sep);
        QTest::addRow("overlap %d before a block's end", before) << data;
    }
}

// Names run f1, f2 and on for each ArchiveFiles, so no call reuses a path.
QString ArchiveFiles::freshPath()
{
    return path(QStringLiteral("f%1").arg(++m_files));
}

QString ArchiveFiles::fileWith(const QByteArray& bytes)
{
    const QString p = freshPath();
    writeFile(p, bytes);
    return p;
}

// Each member first becomes its own file; create gets the archive path and the first source, or an
// empty string with no members.
QString ArchiveFiles::writeArchive(const QByteArrayList& members, const QByteArray& key)
{
    EventPump pump;
    QStringList sources;
    for (const QByteArray& member : members)
        sources << fileWith(member);
    const QString archive = freshPath();
    ArchiveWriter writer;
    writer.create(archive, sources.value(0));
    for (const QString& source : sources) {
        ByteFile in = ByteFile::openForReading(source);
        writer.appendMember(in, key, pump);
        in.close();
    }
    writer.finish();
    return archive;
}

// A scan finding no members returns an empty list and leaves *count unset. The reader opens once,
// before the first member, and a TooManyMembersError still keeps that member's output.
QByteArrayList ArchiveFiles::readArchive(const QString& archive, const QByteArray& key,
                                         qint64* count)
{
    EventPump pump;
    ArchiveReader reader;
    QByteArrayList restored;
    if (reader.scan(archive, pump) == 0)
        return restored;
    bool more = true;
    for (qint64 m = 1; more; ++m) {
        const QString out = freshPath();
        ByteFile output = ByteFile::createForWriting(out, archive);
        if (m == 1)
            reader.open(archive);
        try {
            more = reader.extractMember(
                m, [&key] { return key; }, pump, output);
        } catch (const TooManyMembersError&) {
            // Past the table: the member before the error is whole.
            more = false;
        }
        output.close();
        restored << readFile(out);
    }
    if (reader.isOpen())
        reader.close();
    if (count)
        *count = reader.table().count();
    return restored;
}

// One memory device is each member's input and then its output, so its bytes are taken right after
// each close.
std::pair<QByteArray, QByteArrayList> ArchiveFiles::roundTripInMemory(const QByteArrayList& members,
                                                                      const QByteArray& key)
{
    EventPump pump;
    MemoryDevice archive;
    MemoryDevice member;
    ArchiveWriter writer;
    writer.create(ByteFile::createForWriting(archive));
    for (const QByteArray& bytes : members) {
        member.setBytes(bytes);
        ByteFile in = ByteFile::openForReading(member);
        writer.appendMember(in, key, pump);
    }
    writer.finish();

    ArchiveReader reader;
    ByteFile scanned = ByteFile::openForReading(archive);
    QByteArrayList restored;
    if (reader.scan(scanned, pump) == 0)
        return {archive.bytes(), restored};
    reader.open(ByteFile::openForReading(archive));
    bool more = true;
    for (qint64 m = 1; more; ++m) {
        ByteFile output = ByteFile::createForWriting(member);
        try {
            more = reader.extractMember(
                m, [&key] { return key; }, pump, output);
        } catch (const TooManyMembersError&) {
            more = false;
        }
        output.close();
        restored << member.bytes();
    }
    if (reader.isOpen())
        reader.close();
    return {archive.bytes(), restored};
}

// A FileError gives the partial output as failedPart; a TooManyMembersError keeps that member's
// output and sets tooMany.
Extracted ArchiveFiles::extractAll(const QString& archive, const QByteArray& key)
{
    EventPump pump;
    ArchiveReader reader;
    Extracted result;
    if (reader.scan(archive, pump) == 0)
        return result;
    reader.open(archive);
    for (qint64 m = 1;; ++m) {
        const QString out = freshPath();
        ByteFile output = ByteFile::createForWriting(out, archive);
        bool more = false;
        try {
            more = reader.extractMember(
                m, [&key] { return key; }, pump, output);
        } catch (const FileError&) {
            output.close();
            result.failedPart = readFile(out);
            result.fails = true;
            return result;
        } catch (const TooManyMembersError&) {
            output.close();
            result.members << readFile(out);
            result.tooMany = true;
            return result;
        }
        output.close();
        result.members << readFile(out);
        if (!more)
            break;
    }
    reader.close();
    return result;
}

} // namespace ArchiveTestSupport
