#pragma once

// What the archive container's tests share: the format's rules read byte by byte as references,
// archives rich in separators, a sink that records one pass, a pipe writer, and a folder of
// archive files written and read through the container's own writer and reader.

#include "container/member_reader.h"
#include "test_support.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QRandomGenerator>
#include <QString>

#include <limits>
#include <thread>
#include <utility>
#include <vector>

using Boundaries = std::vector<qint64>;
Q_DECLARE_METATYPE(Boundaries)

namespace ArchiveTestSupport {

inline const QByteArray Sep("|end|");

// The reader's scan as the format describes it: a window of the last five bytes read.
Boundaries byteWindowBoundaries(const QByteArray& data);

// One stream through the digit-key transform, byte by byte: counter from 1, raised before each
// byte, position counter mod L, shift the digit at that 1-based key index (0 at position 0).
QByteArray referenceEncode(const QByteArray& in, const QByteArray& key);
QByteArray referenceDecode(const QByteArray& in, const QByteArray& key);

// Random bytes rich in separators, their pieces and overlaps.
QByteArray trickyBytes(QRandomGenerator& random);
// Rows of a column "archive": archives where the boundaries alone decide what a reader restores.
void addTrickyArchives();

// Slot 1, then the end of every separator the scan finds, past the table's too.
Boundaries slotsOf(const QString& archive);
// Member m's length by those slots.
qint64 lengthOfMember(const Boundaries& bounds, qint64 m);

// What the forward-only reader restores, byte by byte from the format's rules: positions follow
// the boundaries and five bytes are passed after a member when another follows. Reading past the
// end fails the member being read, whose output keeps the bytes read before the end. A reader
// with a table of maxMembers restores that many and then fails for the members past them.
struct Extracted
{
    QByteArrayList members; // those whose extraction succeeded
    QByteArray failedPart;  // the output of the member whose extraction failed
    bool fails = false;
    bool tooMany = false;
};
Extracted referenceExtract(const QByteArray& archive, const QByteArray& key,
                           qint64 maxMembers = std::numeric_limits<qint64>::max());

// Keeps what a one-pass extraction hands on, and checks that it comes in the promised order.
class RecordingSink : public Vexlock::MemberSink
{
public:
    QByteArrayList ended; // members whose separator came
    QByteArray current;   // the bytes of a member begun and not ended
    bool open = false;
    bool inOrder = true;

    void begin(qint64 m) override;
    void write(const char* data, qsizetype size) override;
    void end(qint64 m) override;
    void drop(qint64 m) override;
};

// Writes bytes into a named pipe in pieces of random sizes, so that its reader meets every
// kind of short read.
class PipeWriter
{
public:
    PipeWriter(const QString& pipe, const QByteArray& bytes, quint32 seed);
    ~PipeWriter() { m_thread.join(); }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

private:
    std::thread m_thread;
};

// A folder of files with fresh names, and archives written and read through the container.
class ArchiveFiles
{
public:
    QString path(const QString& name) const { return m_dir.path(name); }
    QString folder() const { return m_dir.path(); }
    QString freshPath();
    QString fileWith(const QByteArray& bytes);

    // Writes the members as one archive with the key; returns its path.
    QString writeArchive(const QByteArrayList& members, const QByteArray& key);
    // Scans and extracts every member into a file of its own; returns their contents.
    QByteArrayList readArchive(const QString& archive, const QByteArray& key,
                               qint64* count = nullptr);
    // Writes the members into a memory device and extracts them again from it; returns the
    // archive's bytes and the members restored.
    std::pair<QByteArray, QByteArrayList> roundTripInMemory(const QByteArrayList& members,
                                                            const QByteArray& key);
    // Scans and extracts member after member until the last, or until one fails.
    Extracted extractAll(const QString& archive, const QByteArray& key);

private:
    TestSupport::WorkDir m_dir{false};
    int m_files = 0;
};

} // namespace ArchiveTestSupport
