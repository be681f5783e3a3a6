// Archive bytes and a key from the input. The scan (block-wise and piece by piece) must find
// the separators a five-byte window finds; every member must extract as a plain forward
// decode says, member by member and in one pass; and a writer given members must either refuse,
// cutting the archive back to the members before, or write an archive that scans to exactly those
// members.
//
// The streams are memory devices under the same reader and writer, which keeps the target fast;
// one input in sixteen (a piece seed of 240 or more) takes the archives through real files named
// by paths, as the windows do.

#include "container/archive_reader.h"
#include "container/archive_writer.h"
#include "container/member_reader.h"
#include "container/separator_matcher.h"
#include "fuzz_support.h"
#include "io/memory_device.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace Vexlock;
using namespace FuzzSupport;

namespace {

const std::string SeparatorBytes = "|end|";

// Kept for the whole run, so their buffers are allocated once.
MemoryDevice archiveMemory; // the input's archive
MemoryDevice memberMemory;  // one member, extracted or about to be written
MemoryDevice writtenMemory; // the writer's archive

bool same(const QByteArray& bytes, std::string_view expected)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size())) == expected;
}

// The reference model reads bytes through plain pointers: the checked operator[] of the
// standard strings is a function of its own here, instrumented, called for every byte.

// Ends (1-based positions of the last byte) of every separator a sliding window sees.
REFERENCE_MODEL std::vector<qint64> windowBoundaries(std::string_view bytes)
{
    std::vector<qint64> ends;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned char x5 = 0, x4 = 0, x3 = 0, x2 = 0, x1 = 0;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        x5 = x4;
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = data[k];
        if (x5 == 0x7C && x4 == 0x65 && x3 == 0x6E && x2 == 0x64 && x1 == 0x7C)
            ends.push_back(qint64(k + 1));
    }
    return ends;
}

REFERENCE_MODEL int shiftAt(const std::string& key, qint64 counter)
{
    const qint64 position = counter % qint64(key.size());
    if (position == 0)
        return 0;
    const char c = key.data()[position - 1];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

// One stream through the transform byte by byte; the counter is 1 before the first byte.
REFERENCE_MODEL std::string transform(std::string_view in, const std::string& key, bool encode)
{
    std::string out(in.size(), '\0');
    const auto* from = reinterpret_cast<const unsigned char*>(in.data());
    char* to = out.data();
    qint64 counter = 1;
    for (std::size_t n = 0; n < in.size(); ++n) {
        ++counter;
        const int shift = shiftAt(key, counter);
        to[n] = char((encode ? from[n] + shift : from[n] - shift + 256) & 0xFF);
    }
    return out;
}

struct Extracted
{
    std::vector<std::string> members; // those restored before any failure
    bool fails = false;               // the member after them fails
    std::string failedPart;           // what that member's output keeps
};

// The forward-only reader: positions follow the table, five bytes are passed after a member
// when another follows, and reading past the end fails, keeping the bytes read before it.
REFERENCE_MODEL Extracted referenceExtract(std::string_view archive,
                                           const std::vector<qint64>& ends, const std::string& key)
{
    Extracted result;
    std::size_t pos = 0;
    for (std::size_t m = 0; m < ends.size(); ++m) {
        const qint64 start = m == 0 ? 0 : ends[m - 1];
        const qint64 length = ends[m] - start - 5;
        std::string plain;
        if (length > 0) {
            if (key.empty()) {
                result.fails = true;
                return result;
            }
            const std::size_t available = pos < archive.size() ? archive.size() - pos : 0;
            plain = transform(archive.substr(std::min(pos, archive.size()),
                                             std::min(std::size_t(length), available)),
                              key, false);
            pos += std::size_t(length);
        }
        const bool another = m + 1 < ends.size();
        if (pos > archive.size() || (another && pos + 5 > archive.size())) {
            result.fails = true;
            result.failedPart = plain;
            return result;
        }
        if (another)
            pos += 5;
        result.members.push_back(plain);
    }
    return result;
}

void checkScan(const std::string& archive, const std::vector<qint64>& expected,
               std::uint8_t pieceSeed)
{
    // Pieces of varying sizes put separator bytes on every side of a piece boundary.
    SeparatorMatcher matcher;
    std::vector<qint64> found;
    found.reserve(expected.size());
    std::size_t offset = 0;
    for (std::size_t k = 0; offset < archive.size(); ++k) {
        std::size_t piece = 1 + (pieceSeed * (k + 3) + k * k) % 13;
        piece = std::min(piece, archive.size() - offset);
        while (piece > 0) {
            const auto step = matcher.next(archive.data() + offset, qsizetype(piece));
            expect(step.consumed > 0 && std::size_t(step.consumed) <= piece,
                   "matcher consumed nothing or too much");
            offset += std::size_t(step.consumed);
            piece -= std::size_t(step.consumed);
            if (step.boundary)
                found.push_back(matcher.position());
        }
    }
    expect(matcher.position() == qint64(archive.size()), "matcher position");
    expect(found == expected, "piecewise scan boundaries");

    // The same with the '|' bytes of each piece marked beforehand, as the transform marks them.
    SeparatorMatcher marked;
    std::vector<quint64> bars;
    found.clear();
    offset = 0;
    for (std::size_t k = 0; offset < archive.size(); ++k) {
        const std::size_t piece = std::min<std::size_t>(1 + (pieceSeed * (k + 7) + 61 * k) % 300,
                                                        archive.size() - offset);
        bars.assign((piece + 63) / 64, 0);
        for (std::size_t i = 0; i < piece; ++i)
            if (archive[offset + i] == '|')
                bars[i / 64] |= quint64(1) << (i % 64);
        for (std::size_t done = 0; done < piece;) {
            // Marks start at the piece's first byte: a step after a boundary takes a new piece.
            const std::size_t rest = piece - done;
            const auto step =
                done == 0 ? marked.next(archive.data() + offset, qsizetype(piece), bars.data())
                          : marked.next(archive.data() + offset + done, qsizetype(rest));
            done += std::size_t(step.consumed);
            if (step.boundary)
                found.push_back(marked.position());
        }
        offset += piece;
    }
    expect(found == expected, "marked scan boundaries");

    archiveMemory.setBytes(archive);
    EventPump pump;
    ByteFile stream = ByteFile::openForReading(archiveMemory);
    std::vector<qint64> reported;
    reported.reserve(expected.size());
    const BoundaryTable table =
        scanArchive(stream, pump, [&reported](qint64 end) { reported.push_back(end); });
    stream.close();
    expect(table.count() == qint64(expected.size()), "scan count");
    expect(reported == expected, "boundaries the scan reports");
    // The table holds slot 1 = 0 and the first 99 ends.
    for (qint64 j = 1; j <= BoundaryTable::Slots + 1; ++j) {
        const std::size_t k = std::size_t(j - 2);
        const qint64 wanted =
            j >= 2 && j <= BoundaryTable::Slots && k < expected.size() ? expected[k] : 0;
        expect(table.slot(j) == wanted, "boundary table slot");
    }
}

// The archive is in archiveMemory already.
void checkExtraction(const std::string& archive, const std::vector<qint64>& ends,
                     const std::string& key, bool throughFiles)
{
    // The table holds 99 members: after the 99th of an archive with more, the reader fails.
    const std::size_t held = std::min<std::size_t>(ends.size(), BoundaryTable::MaxMembers);
    const Extracted expected =
        referenceExtract(archive, std::vector<qint64>(ends.begin(), ends.begin() + held), key);
    static const QString archivePath = scratchPath("archive");
    EventPump pump;
    ArchiveReader reader;
    if (throughFiles) {
        writeWhole(archivePath, archive);
        expect(reader.scan(archivePath, pump) == qint64(ends.size()), "reader scan count");
    } else {
        ByteFile scanned = ByteFile::openForReading(archiveMemory);
        expect(reader.scan(scanned, pump) == qint64(ends.size()), "reader scan count");
    }
    const QByteArray keyText(key.data(), qsizetype(key.size()));
    for (std::size_t m = 0; m < held; ++m) {
        ByteFile output = ByteFile::createForWriting(memberMemory);
        if (m == 0 && throughFiles)
            reader.open(archivePath);
        else if (m == 0)
            reader.open(ByteFile::openForReading(archiveMemory));
        bool more = false;
        try {
            more = reader.extractMember(
                qint64(m) + 1, [&] { return keyText; }, pump, output);
        } catch (const FileError&) {
            expect(expected.fails && m == expected.members.size(), "unexpected read failure");
            expect(!reader.isOpen(), "reader left open after a failure");
            output.close();
            expect(same(memberMemory.bytes(), expected.failedPart),
                   "bytes kept by a failed member");
            return;
        } catch (const EmptyKeyError&) {
            expect(expected.fails && m == expected.members.size() && key.empty(),
                   "unexpected key failure");
            expect(!reader.isOpen(), "reader left open after a failure");
            return;
        } catch (const TooManyMembersError&) {
            expect(held < ends.size() && m + 1 == held && m < expected.members.size(),
                   "unexpected failure past the table");
            output.close();
            expect(same(memberMemory.bytes(), expected.members[m]), "member before the limit");
            expect(!reader.isOpen(), "reader left open after a failure");
            return;
        }
        output.close();
        expect(m < expected.members.size(), "extraction should have failed");
        expect(same(memberMemory.bytes(), expected.members[m]), "extracted member bytes");
        expect(more == (m + 1 < held), "whether another member follows");
        expect(m + 1 < held || held == ends.size(), "no failure past the table");
    }
    if (reader.isOpen())
        reader.close();
}

// What one pass hands on; the bytes of a member begun and not ended are the last.
class RecordingSink : public MemberSink
{
public:
    std::vector<std::string> ended;
    std::string current;
    bool open = false;

    void begin(qint64 m) override
    {
        expect(!open && m == qint64(ended.size()) + 1, "one pass: member begun out of order");
        open = true;
        current.clear();
    }
    void write(const char* data, qsizetype size) override
    {
        expect(open && size > 0, "one pass: bytes outside a member");
        current.append(data, std::size_t(size));
    }
    void end(qint64 m) override
    {
        expect(open && m == qint64(ended.size()) + 1, "one pass: member ended out of order");
        ended.push_back(current);
        open = false;
    }
    void drop(qint64 m) override
    {
        expect(open && m == qint64(ended.size()) + 1, "one pass: member dropped out of order");
        open = false;
    }
};

// One forward pass restores what the format's rules give, for any number of members, and fails
// where the scan and the extraction do.
void checkOnePass(const std::string& archive, const std::vector<qint64>& ends,
                  const std::string& key, bool throughFiles)
{
    const Extracted expected = referenceExtract(archive, ends, key);
    static const QString archivePath = scratchPath("archive");
    const QByteArray keyText(key.data(), qsizetype(key.size()));
    EventPump pump;
    ByteFile stream = throughFiles ? ByteFile::openForReading(archivePath)
                                   : ByteFile::openForReading(archiveMemory);
    RecordingSink sink;
    Extracted found;
    try {
        const qint64 count = extractArchive(
            stream, [&] { return keyText; }, pump, sink);
        expect(!sink.open && count == qint64(sink.ended.size()), "one pass: member count");
        found.members = sink.ended;
    } catch (const FileError&) {
        found.fails = true;
        // The failure comes in the member being read, or in the five bytes passed after the
        // last one that ended.
        expect(sink.open || !sink.ended.empty(), "one pass: failure before any member");
        found.members = sink.ended;
        if (sink.open) {
            found.failedPart = sink.current;
        } else {
            found.failedPart = found.members.back();
            found.members.pop_back();
        }
    } catch (const EmptyKeyError&) {
        expect(key.empty() && !sink.open, "one pass: unexpected key failure");
        found.fails = true;
        found.members = sink.ended;
    }
    stream.close();
    expect(found.members == expected.members, "one pass: members");
    expect(found.fails == expected.fails, "one pass: whether it fails");
    expect(found.failedPart == expected.failedPart, "one pass: bytes of the failed member");
}

// Members are the input's pieces between separators and line ends, decoded, so the fuzzer
// decides their encoded bytes directly: most inputs make archives the writer accepts, and a
// piece that begins "end|" or ends "|end" makes one it must refuse.
void checkWriter(std::string_view archive, const std::string& inputKey, bool throughFiles)
{
    const std::string key = inputKey.empty() ? std::string("1") : inputKey;
    std::vector<std::string_view> pieces;
    pieces.reserve(24);
    std::size_t from = 0;
    while (pieces.size() < 24) {
        const std::size_t line = archive.find('\n', from);
        const std::size_t separator = archive.find(SeparatorBytes, from);
        const std::size_t at = std::min(line, separator);
        pieces.push_back(archive.substr(from, at - from));
        if (at == std::string::npos)
            break;
        from = at + (at == separator ? SeparatorBytes.size() : 1);
    }

    // What the writer means to write (each member encodes back to its piece), and the first
    // member after which a reader would see a separator the writer did not put there.
    std::string intended;
    std::vector<qint64> realEnds;
    realEnds.reserve(pieces.size());
    std::optional<std::size_t> refusedMember;
    for (std::size_t k = 0; k < pieces.size() && !refusedMember; ++k) {
        // Only separators ending in the new member can be new; they may start 4 bytes earlier.
        const std::size_t before = intended.size();
        const std::size_t checkFrom = before >= 4 ? before - 4 : 0;
        intended.append(pieces[k]).append(SeparatorBytes);
        realEnds.push_back(qint64(intended.size()));
        for (qint64 end : windowBoundaries(std::string_view(intended).substr(checkFrom))) {
            end += qint64(checkFrom);
            if (end > qint64(before) && end != realEnds.back()) {
                refusedMember = k;
                break;
            }
        }
    }

    static const QString archivePath = scratchPath("written");
    const auto writtenIs = [&](std::string_view expected) {
        return throughFiles ? readWhole(archivePath) == expected
                            : same(writtenMemory.bytes(), expected);
    };
    const QByteArray keyText(key.data(), qsizetype(key.size()));
    EventPump pump;
    ArchiveWriter writer;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        memberMemory.setBytes(transform(pieces[k], key, false));
        if (k == 0 && throughFiles)
            writer.create(archivePath, QString());
        else if (k == 0)
            writer.create(ByteFile::createForWriting(writtenMemory));
        ByteFile source = ByteFile::openForReading(memberMemory);
        try {
            writer.appendMember(source, keyText, pump);
        } catch (const ArchiveMemberError&) {
            source.close();
            expect(refusedMember == k, "writer refused a member a reader reads correctly");
            expect(writer.isOpen(), "writer closed after refusing");
            // Cut back to the end of the last complete member.
            const std::size_t complete = k == 0 ? 0 : std::size_t(realEnds[k - 1]);
            expect(writtenIs(std::string_view(intended).substr(0, complete)),
                   "bytes kept after a refusal");
            writer.finish();
            return;
        }
        source.close();
        expect(refusedMember != k, "writer accepted a member a reader would misread");
    }
    writer.finish();
    expect(writtenIs(intended), "written archive bytes");
    EventPump scanPump;
    ByteFile archiveFile = throughFiles ? ByteFile::openForReading(archivePath)
                                        : ByteFile::openForReading(writtenMemory);
    const BoundaryTable table = scanArchive(archiveFile, scanPump);
    expect(table.count() == qint64(pieces.size()), "written archive member count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto pieceSeed = input.ConsumeIntegral<std::uint8_t>();
    const std::string key = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 8));
    const std::string archive = input.ConsumeRemainingBytesAsString();

    const bool throughFiles = pieceSeed >= 240;

    const std::vector<qint64> ends = windowBoundaries(archive);
    checkScan(archive, ends, pieceSeed);
    checkExtraction(archive, ends, key, throughFiles);
    checkOnePass(archive, ends, key, throughFiles);
    checkWriter(archive, key, throughFiles);
    return 0;
}
