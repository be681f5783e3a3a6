/*
 * Carries out each command: parses the arguments, then encrypt, decrypt, pack, unpack and list
 * each open the password gate, check that no output meets an input or another output, and only
 * then draw or read the key and stream the data. Outputs are OutputFile objects that are opened,
 * written and finished during a step, and committed together at its end with the key file ahead of
 * the data. Failures are thrown as typed errors that run turns into a message on standard error
 * and an exit status. Stop signals and an aborted pump are polled between steps through
 * checkNotStopped.
 */
#include "cli/commands.h"

#include "cipher/digit_key.h"
#include "cli/arguments.h"
#include "cli/language.h"
#include "cli/line_input.h"
#include "cli/messages.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/prompt.h"
#include "cli/record_location.h"
#include "cli/stop_signals.h"
#include "container/container.h"
#include "io/byte_file.h"
#include "io/event_pump.h"
#include "io/process_setup.h"
#include "password/password_record.h"
#include "stream/block_loop.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// Bytes left to read from a source, when it is a regular file; -1 otherwise.
qint64 sizeToRead(const QString& path)
{
    struct stat st;
    if (isStandardStream(path)) {
        if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
            return -1;
        // For standard input, bytes already consumed are subtracted: a 1000-byte file read up to
        // offset 200 leaves 800. The max with 0 covers an offset past the end, and a failed lseek
        // gives -1 like a pipe.
        const off_t offset = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        return offset < 0 ? -1 : std::max<qint64>(0, st.st_size - offset);
    }
    if (::stat(ByteFile::nativeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

void checkNotStopped()
{
    // A caught stop signal and an aborted event pump end the step the same way, as StepAborted,
    // which run turns into exit status 128 plus the signal.
    if (stopSignal() != 0 || EventPump::stepsAborted())
        throw StepAborted();
}

void writeStandardOutput(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // Loops because write may take fewer bytes than asked. An interrupted write rechecks for a
    // stop before retrying, so a signal ends the step rather than being ignored.
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size_t(left));
        if (n < 0 && errno == EINTR) {
            checkNotStopped();
            continue;
        }
        // A write that returns zero would loop forever, so it is reported as ENOSPC.
        if (n <= 0)
            throw StepFailure(
                Tr::tr("standard output: write error: %1").arg(reasonText(n < 0 ? errno : ENOSPC)));
        data += n;
        left -= n;
    }
}

ByteFile openSource(const QString& path)
{
    try {
        if (isStandardStream(path))
            return ByteFile::standardInput(path);
        return ByteFile::openForReading(path);
    } catch (const FileError& e) {
        throw StepFailure(describe(e));
    }
}

// The progress line, cleared on every way out of a step.
class ProgressShown
{
public:
    ProgressShown(const QString& label, qint64 total) { Progress::begin(label, total); }
    // The destructor also runs while an exception unwinds, so a failed or stopped step never
    // leaves the progress line on screen.
    ~ProgressShown() { Progress::end(); }
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;
};

// What a name or a standard stream leads to now. Character devices (a terminal, /dev/null) may
// be read and written at once, so only the key's stream is checked against them.
struct Identity
{
    FileId id;
    bool device = false;
};

std::optional<Identity> identityOfStream(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    // Two names with the same device and inode pair are one file, whatever paths or links lead to
    // them.
    return Identity{FileId{quint64(st.st_dev), quint64(st.st_ino)}, S_ISCHR(st.st_mode)};
}

std::optional<Identity> identityOfInput(const QString& path)
{
    if (isStandardStream(path))
        return identityOfStream(STDIN_FILENO);
    struct stat st;
    // A name that cannot be stat'ed, such as an output not yet created, has no identity and so
    // never matches anything.
    if (::stat(ByteFile::nativeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{FileId{quint64(st.st_dev), quint64(st.st_ino)}, S_ISCHR(st.st_mode)};
}

std::optional<Identity> identityOfOutput(const OutputFile& output)
{
    if (output.isStandardOutput())
        return identityOfStream(STDOUT_FILENO);
    // A named output is looked up by its path, so it can equal another file only when that path
    // already exists.
    return identityOfInput(output.path());
}

// Every file the command reads: its sources, the key and password files and the record.
QStringList inputsOf(const Arguments& a, const QStringList& sources)
{
    QStringList inputs = sources;
    // Only the key and password files actually given are added; the record is always added, since
    // the gate reads it.
    for (const auto* option : {&a.keyFile, &a.passwordFile})
        if (*option)
            inputs << **option;
    inputs << recordPath(a.record);
    return inputs;
}

// No output is an input or another output under any name, and the key goes to standard output
// only when that stream was open at start and is none of them: the key never meets the data.
void checkOutputs(const QStringList& inputs, const std::vector<const OutputFile*>& outputs,
                  bool keyToStandardOutput)
{
    std::vector<std::pair<QString, Identity>> inputIds;
    for (const QString& input : inputs)
        if (const auto id = identityOfInput(input))
            inputIds.emplace_back(input, *id);

    // Each output is compared with every input and then with the outputs before it, so each pair
    // of outputs is checked once.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const OutputFile& output = *outputs[i];
        const auto id = identityOfOutput(output);
        // A match between two character devices is allowed, so reading and writing /dev/null in
        // one step passes.
        for (const auto& [input, inputId] : inputIds)
            if (id && id->id == inputId.id && !(id->device && inputId.device))
                throw StepFailure(Tr::tr("%1 is the same file as %2")
                                      .arg(shownName(output.path(), true), shownName(input)));
        for (std::size_t j = 0; j < i; ++j) {
            const OutputFile& other = *outputs[j];
            const auto otherId = identityOfOutput(other);
            // Two outputs that would be renamed into the same final place clash even though
            // neither exists yet; an empty place never counts.
            const bool samePlace = !output.place().isEmpty() && output.place() == other.place();
            // Names renamed into place never write into the file they replace; two written in
            // place would.
            const bool sameFile = output.isInPlace() && other.isInPlace() && id && otherId &&
                                  id->id == otherId->id && !(id->device && otherId->device);
            // Two outputs on standard output would interleave their bytes.
            if (samePlace || sameFile || (output.isStandardOutput() && other.isStandardOutput()))
                throw StepFailure(
                    Tr::tr("%1 and %2 are the same file")
                        .arg(shownName(other.path(), true), shownName(output.path(), true)));
        }
    }

    if (!keyToStandardOutput)
        return;
    // A closed standard output could later be reused by a file the step opens, so the key is
    // refused there.
    if (!standardStreamWasOpen(STDOUT_FILENO))
        throw StepFailure(Tr::tr("standard output is closed, so the key has nowhere to go; "
                                 "give --key-out FILE"));
    const auto keyStream = identityOfStream(STDOUT_FILENO);
    // When standard output cannot be stat'ed there is nothing to compare, and the key may go
    // there.
    if (!keyStream)
        return;
    const auto meets = [&](const QString& name) {
        throw StepFailure(Tr::tr("standard output is %1, and the key would go there too; "
                                 "give --key-out FILE")
                              .arg(name));
    };
    // Against outputs no device exception is made, so a destination on the very terminal that is
    // standard output is refused; against inputs it is made.
    for (const OutputFile* output : outputs)
        if (const auto id = identityOfOutput(*output); id && id->id == keyStream->id)
            meets(shownName(output->path(), true));
    for (const auto& [input, inputId] : inputIds)
        if (inputId.id == keyStream->id && !(inputId.device && keyStream->device))
            meets(shownName(input));
}

std::vector<const OutputFile*> present(std::initializer_list<const OutputFile*> outputs)
{
    // Absent outputs come in as null and are left out, so callers can pass an optional key file
    // unconditionally.
    std::vector<const OutputFile*> list;
    for (const OutputFile* output : outputs)
        if (output)
            list.push_back(output);
    return list;
}

// The gate: runs before any file of the step is opened.
void checkPassword(const Arguments& a)
{
    const QString record = recordPath(a.record);
    // No prompt for a password that nothing could check.
    if (!QFileInfo::exists(record))
        throw GateClosed(
            Tr::tr("no password record %1 (give one: --record FILE)").arg(shownName(record)));
    QByteArray password;
    try {
        const QString prompt = Tr::tr("Password:");
        // The first line of --password-file is used when given; otherwise the password is asked on
        // the terminal without echo.
        password = a.passwordFile ? readFirstLine(*a.passwordFile, prompt)
                                  : askWithoutEcho(prompt, Tr::tr("the password"));
    } catch (const UsageError& e) {
        throw GateClosed(QString::fromUtf8(e.what()) + Tr::tr(" (give --password-file)"));
    } catch (const FileError& e) {
        throw GateClosed(Tr::tr("the password was not read: %1").arg(describe(e)));
    }
    PasswordCheck check;
    bool match = false;
    try {
        // An unreadable or malformed record also closes the gate, with its own description rather
        // than "wrong password".
        match = check.CheckPassword(QString::fromUtf8(password), record);
    } catch (const PasswordRecordError& e) {
        throw GateClosed(describe(e));
    }
    if (!match)
        throw GateClosed(Tr::tr("wrong password"));
}

QByteArray drawKey(const Arguments& a)
{
    // Without --key-length the key has DefaultKeyLength.
    return GenerateDigitKey(a.keyLength ? a.keyLength->toInt() : DefaultKeyLength);
}

QByteArray readKey(const Arguments& a)
{
    QByteArray key;
    try {
        const QString prompt = Tr::tr("Key:");
        key = a.keyFile ? readFirstLine(*a.keyFile, prompt)
                        : askWithoutEcho(prompt, Tr::tr("the key"));
    } catch (const FileError& e) {
        throw StepFailure(Tr::tr("the key was not read: %1").arg(describe(e)));
    }
    // A stop that arrives while the key is being typed ends the step before any file is opened.
    checkNotStopped();
    return key;
}

// Before the step's first byte, so that no encrypted file exists whose key went nowhere: into
// its own new file, or on standard output.
void deliverKey(const QByteArray& key, std::optional<OutputFile>& keyFile, const QString& of)
{
    // The key is written as one line with a trailing newline, both to a key file and to standard
    // output.
    const QByteArray line = key + '\n';
    if (!keyFile) {
        // Standard output still carries the key alone, so key=$(vexlock-cli ...) works.
        if (isTerminal(STDOUT_FILENO))
            printError(Tr::tr("the key of %1 follows; keep it: without it the file cannot be "
                              "decrypted")
                           .arg(shownName(of, true)));
        writeStandardOutput(line);
        return;
    }
    // The key file is opened, written and finished here, but becomes visible only when commit runs
    // after the data.
    keyFile->open();
    keyFile->write(line.constData(), line.size());
    keyFile->finish();
}

std::optional<OutputFile> plannedKeyFile(const Arguments& a)
{
    if (!a.keyOut)
        return std::nullopt;
    // The key file is created with owner-only access and is overwritten only under --force.
    return std::optional<OutputFile>(std::in_place, *a.keyOut, a.force,
                                     OutputFile::Access::OwnerOnly);
}

void transformFile(ByteFile& source, const QString& sourcePath, OutputFile& destination,
                   Direction direction, const QByteArray& key)
{
    EventPump pump;
    try {
        // The key supplier returns the same key for every call, and each transformed block goes
        // straight into the destination.
        transformStream(
            source, direction, [&key] { return key; }, pump,
            [&destination](const char* data, qsizetype size) { destination.write(data, size); });
    } catch (const FileError& e) {
        throw StepFailure(describe(e));
    } catch (const EmptyKeyError&) {
        // A missing key is detected here for sources whose size was unknown in advance, such as
        // pipes.
        throw StepFailure(Tr::tr("the key is empty, but %1 has bytes").arg(shownName(sourcePath)));
    }
    checkNotStopped();
}

// Whether a name, or "-", leads to a terminal.
bool leadsToTerminal(const QString& path)
{
    // For "-", the destination is standard output, so that stream is tested.
    if (isStandardStream(path))
        return isTerminal(STDOUT_FILENO);
    struct stat st;
    // Only a character device can be a terminal; every other kind is answered without opening it.
    if (::stat(ByteFile::nativeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Opened write-only and non-blocking so the open cannot hang, and with O_NOCTTY so it never
    // becomes the controlling terminal.
    const int fd = ::open(ByteFile::nativeName(path).constData(),
                          O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = isTerminal(fd);
    ::close(fd);
    return terminal;
}

void encryptOrDecrypt(const Arguments& a, Direction direction)
{
    const bool encrypting = direction == Direction::Encode;
    // Bytes on a terminal are lost to the screen, and may work it as commands.
    if (!a.force && leadsToTerminal(a.paths[1]))
        throw UsageError((encrypting ? Tr::tr("%1 is a terminal: encrypted bytes are not written "
                                              "there (--force writes them anyway)")
                                     : Tr::tr("%1 is a terminal: decrypted bytes are not written "
                                              "there (--force writes them anyway)"))
                             .arg(shownName(a.paths[1], true))
                             .toStdString());
    // The terminal check comes first, so a mistaken destination is reported without prompting; the
    // gate still comes before any file is opened.
    checkPassword(a);
    const QString& sourcePath = a.paths[0];
    OutputFile destination(a.paths[1], a.force);
    // Only encryption produces a key to deliver; decryption reads one.
    std::optional<OutputFile> keyFile = encrypting ? plannedKeyFile(a) : std::nullopt;
    // When encrypting without --key-out, the key goes to standard output, which must then meet no
    // input or output.
    checkOutputs(inputsOf(a, {sourcePath}), present({&destination, keyFile ? &*keyFile : nullptr}),
                 encrypting && !keyFile);

    const QByteArray key = encrypting ? drawKey(a) : readKey(a);
    ByteFile source = openSource(sourcePath);
    // An empty key is accepted only for an empty source; a size of -1 for a pipe leaves the check
    // to transformFile.
    if (key.isEmpty() && sizeToRead(sourcePath) > 0)
        throw StepFailure(Tr::tr("the key is empty, but %1 has bytes").arg(shownName(sourcePath)));
    destination.open(isStandardStream(sourcePath) ? QString() : sourcePath);
    // The key is delivered after the destination is open but before any byte is encrypted.
    if (encrypting)
        deliverKey(key, keyFile, a.paths[1]);
    {
        ProgressShown progress(encrypting ? Tr::tr("Encrypting") : Tr::tr("Decrypting"),
                               sizeToRead(sourcePath));
        transformFile(source, sourcePath, destination, direction, key);
        destination.finish();
        source.close();
    }
    // The key before the data.
    OutputFile::commit({keyFile ? &*keyFile : nullptr, &destination});
}

// Every member can be read before anything is created: a regular file is opened and closed; a
// pipe or a device is only looked at, since opening it twice would lose what its writer sent.
// Returns the bytes to read, as far as known.
qint64 checkMembers(const QStringList& sources)
{
    // Sizes of regular members are summed: members of 10 and 20 bytes plus a pipe give 30.
    qint64 total = 0;
    for (const QString& path : sources) {
        struct stat st;
        if (::stat(ByteFile::nativeName(path).constData(), &st) != 0)
            throw StepFailure(
                describe(FileError::system(FileOperation::OpenForReading, path, errno)));
        // A folder is refused as a member with the same message as opening it would give.
        if (S_ISDIR(st.st_mode))
            throw StepFailure(
                describe(FileError::system(FileOperation::OpenForReading, path, EISDIR)));
        if (!S_ISREG(st.st_mode))
            continue;
        // Opening and closing proves the file can be read before the archive exists.
        openSource(path).close();
        total += qint64(st.st_size);
    }
    return total;
}

void pack(const Arguments& a)
{
    // Unlike encryptOrDecrypt, the gate here comes before any other check.
    checkPassword(a);
    const QStringList sources = a.paths.mid(1);
    OutputFile archive(a.paths[0], a.force);
    std::optional<OutputFile> keyFile = plannedKeyFile(a);
    checkOutputs(inputsOf(a, sources), present({&archive, keyFile ? &*keyFile : nullptr}),
                 !keyFile);
    const qint64 total = checkMembers(sources);

    const QByteArray key = drawKey(a);
    // The archive is opened before the key is delivered, so a key is never printed for an archive
    // that could not be created.
    archive.open();
    deliverKey(key, keyFile, a.paths[0]);
    {
        ProgressShown progress(Tr::tr("Packing"), total);
        ArchiveWriter writer;
        // The archive's file is handed to the writer and taken back by release before finish.
        writer.create(std::move(archive.file()));
        EventPump pump;
        for (const QString& path : sources) {
            ByteFile source = openSource(path);
            try {
                writer.appendMember(source, key, pump);
            } catch (const ArchiveMemberError&) {
                throw StepFailure(
                    Tr::tr("%1: under this key its bytes would read as an archive separator; "
                           "choose another key length (--key-length)")
                        .arg(shownName(path)));
            } catch (const FileError& e) {
                archive.fail(e);
            }
            source.close();
            // A stop is noticed between members, after each source is closed.
            checkNotStopped();
        }
        archive.file() = writer.release();
        archive.finish();
    }
    OutputFile::commit({keyFile ? &*keyFile : nullptr, &archive});
}

// Scans the archive; refuses a file that holds no member.
qint64 scan(ArchiveReader& reader, const QString& archivePath, EventPump& pump)
{
    qint64 count = 0;
    try {
        // The progress line is cleared by scope before the empty archive is refused.
        ProgressShown progress(Tr::tr("Finding members"), sizeToRead(archivePath));
        count = reader.scan(archivePath, pump);
    } catch (const FileError& e) {
        throw StepFailure(describe(e));
    }
    checkNotStopped();
    if (count == 0)
        throw StepFailure(Tr::tr("%1: no archive found (the file holds no separator)")
                              .arg(shownName(archivePath)));
    return count;
}

QString memberName(qint64 member, qint64 count)
{
    // The width is the digit count of the total: with 120 members, member 7 is named 007.
    const int width = int(QString::number(count).size());
    return QStringLiteral("%1").arg(member, width, 10, QLatin1Char('0'));
}

// The members of an archive read in one pass, each into a new file of its own until their
// number, and so the width of their names, is known.
class MemberFiles : public MemberSink
{
public:
    MemberFiles(const QString& folder, const QString& archivePath)
        : m_folder(folder), m_archivePath(archivePath)
    {
    }

    void begin(qint64 m) override
    {
        // Each member is written under a temporary name in the folder and gets its final name only
        // after extraction.
        m_files.emplace_back(QDir(m_folder).filePath(QStringLiteral(".vexlock-member")), true);
        // Its name's width is known only at the end.
        m_files.back().showAs(Tr::tr("member %1 in %2").arg(m).arg(shownName(m_folder)));
        m_files.back().open(m_archivePath);
    }
    void write(const char* data, qsizetype size) override { m_files.back().write(data, size); }
    // The stop check runs before finishing, so a stopped step leaves the member unfinished.
    void end(qint64 m) override
    {
        checkNotStopped();
        m_files.back().finish();
        m_done = m;
    }
    // A dropped member's file is discarded but still counts as done, so the next member is
    // numbered after it.
    void drop(qint64 m) override
    {
        m_files.pop_back();
        m_done = m;
    }

    // The member being read: the one after the last that ended.
    qint64 current() const { return m_done + 1; }
    std::vector<OutputFile>& files() { return m_files; }

private:
    QString m_folder;
    QString m_archivePath;
    // Last member ended or dropped; after member 3 ends, an error names member 4.
    qint64 m_done = 0;
    std::vector<OutputFile> m_files;
};

// A name made only of digits: what unpack names its members.
bool isMemberName(const QString& name)
{
    // Any all-digit name counts, whatever its width, since the width is not known yet: "7" and
    // "007" both block.
    return !name.isEmpty() &&
           std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); });
}

void unpack(const Arguments& a)
{
    checkPassword(a);
    // The key is read before the folder is checked, so a wrong key prompt happens before anything
    // is created.
    const QByteArray key = readKey(a);
    const QString& archivePath = a.paths[0];

    // Before anything is read or created: the folder, and no member name there already unless
    // asked to replace it. The names' width is known only at the end.
    const QString folder = a.outputDir.value_or(QStringLiteral("."));
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists() && !folderInfo.isDir())
        throw StepFailure(Tr::tr("%1 is not a folder").arg(shownName(folder)));
    // --force skips the scan, so existing member names are replaced.
    if (folderInfo.isDir() && !a.force) {
        const QStringList names = QDir(folder).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : names)
            if (isMemberName(name))
                throw StepFailure(Tr::tr("%1 exists; --force replaces existing files")
                                      .arg(shownName(QDir(folder).filePath(name))));
    }
    // The archive is opened before the folder is made, so an unreadable archive leaves no new
    // folder.
    ByteFile archive = openSource(archivePath);
    if (!folderInfo.isDir() && !QDir().mkpath(folder))
        throw StepFailure(Tr::tr("%1: the folder could not be created").arg(shownName(folder)));

    MemberFiles members(folder, archivePath);
    qint64 count = 0;
    {
        ProgressShown progress(Tr::tr("Extracting"), sizeToRead(archivePath));
        EventPump pump;
        try {
            count = extractArchive(
                archive, [&key] { return key; }, pump, members);
            archive.close();
        } catch (const FileError& e) {
            // The failing member is named by number, since final names are not known yet.
            throw StepFailure(Tr::tr("member %1: %2").arg(members.current()).arg(describe(e)));
        } catch (const EmptyKeyError&) {
            throw StepFailure(
                Tr::tr("the key is empty, but member %1 has bytes").arg(members.current()));
        }
        checkNotStopped();
    }
    if (count == 0)
        throw StepFailure(Tr::tr("%1: no archive found (the file holds no separator)")
                              .arg(shownName(archivePath)));

    std::vector<OutputFile*> outputs;
    std::vector<const OutputFile*> checked;
    // Members are numbered from 1 and take their final names only now that their count fixes the
    // width.
    for (qint64 m = 1; m <= count; ++m) {
        OutputFile& member = members.files()[std::size_t(m - 1)];
        const QString name = memberName(m, count);
        // In the current folder the bare name is used, so messages show 007 rather than ./007.
        member.retarget(folder == QLatin1String(".") ? name : QDir(folder).filePath(name), a.force);
        outputs.push_back(&member);
        checked.push_back(&member);
    }
    // Checked only now that the names exist; no key goes to standard output here.
    checkOutputs(inputsOf(a, {archivePath}), checked, false);
    OutputFile::commit(outputs);
}

void list(const Arguments& a)
{
    checkPassword(a);
    EventPump pump;
    ArchiveReader reader;
    const qint64 count = scan(reader, a.paths[0], pump);
    // The listing starts with the member count, then one tab-separated line per member.
    QByteArray text = QByteArray::number(count) + '\n';
    // A second pass finds the boundaries again, so a list of millions of members never has
    // to be held whole.
    qint64 member = 0;
    qint64 previousEnd = 0;
    const auto boundary = [&](qint64 end) {
        ++member;
        // Each boundary offset spans a member and its separator, so the gap minus SeparatorSize is
        // its length: ends at 200 and 500 give 300 - SeparatorSize, clamped at 0.
        const qint64 length = end - previousEnd - SeparatorSize;
        previousEnd = end;
        text += QByteArray::number(member) + '\t' +
                QByteArray::number(std::max<qint64>(0, length)) + '\n';
        // The text is flushed each time it reaches BlockSize, keeping memory bounded.
        if (text.size() >= BlockSize) {
            writeStandardOutput(text);
            text.clear();
        }
    };
    try {
        scanArchive(a.paths[0], pump, boundary);
    } catch (const FileError& e) {
        throw StepFailure(describe(e));
    }
    // Writes whatever is left, including the count line alone when nothing was flushed.
    writeStandardOutput(text);
}

} // namespace

int run(const QStringList& args)
{
    Arguments a;
    try {
        a = parseArguments(args);
    } catch (const UsageError& e) {
        printError(QString::fromUtf8(e.what()));
        std::fprintf(stderr, "%s\n", qPrintable(Tr::tr("Try 'vexlock-cli --help'.")));
        // Usage errors found while parsing add a hint to ask for help; those found later do not.
        return WrongUsage;
    }
    // Progress is shown only when standard error is a terminal and --quiet was not given.
    Progress::enable(!a.quiet && isTerminal(STDERR_FILENO));

    try {
        switch (a.command) {
        case Command::Help:
            writeStandardOutput(helpText(a.helpFor).toUtf8());
            break;
        case Command::Version:
            writeStandardOutput(versionText().toUtf8());
            break;
        case Command::Encrypt:
            encryptOrDecrypt(a, Direction::Encode);
            break;
        case Command::Decrypt:
            encryptOrDecrypt(a, Direction::Decode);
            break;
        case Command::Pack:
            pack(a);
            break;
        case Command::Unpack:
            unpack(a);
            break;
        case Command::List:
            list(a);
            break;
        }
        return Done;
    } catch (const UsageError& e) {
        printError(QString::fromUtf8(e.what()));
        return WrongUsage;
    } catch (const GateClosed& e) {
        printError(e.message());
        return PasswordRefused;
    } catch (const StepAborted&) {
        printError(Tr::tr("stopped"));
        // A stop signal gives 128 plus its number, e.g. SIGTERM (15) gives 143; an aborted pump
        // with no signal counts as SIGINT.
        return 128 + (stopSignal() != 0 ? stopSignal() : SIGINT);
    } catch (const StepFailure& e) {
        printError(e.message());
        return StepFailed;
    } catch (const FileError& e) {
        printError(describe(e));
        return StepFailed;
    } catch (const InternalError& e) {
        printError(Tr::tr("internal error: %1").arg(QString::fromUtf8(e.what())));
        return StepFailed;
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return StepFailed;
    }
}

} // namespace Vexlock::Cli
