#include "cli/commands.h"

#include "archive/container.h"
#include "cipher/digit_key.h"
#include "cli/arguments.h"
#include "cli/line_input.h"
#include "cli/messages.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/prompt.h"
#include "cli/record_location.h"
#include "cli/stop_signals.h"
#include "io/byte_file.h"
#include "io/event_pump.h"
#include "password/password_record.h"
#include "stream/block_loop.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>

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
        const off_t offset = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        return offset < 0 ? -1 : std::max<qint64>(0, st.st_size - offset);
    }
    const auto found = statOf(path);
    return found && S_ISREG(found->st_mode) ? qint64(found->st_size) : -1;
}

void checkNotStopped()
{
    if (stopSignal() != 0 || EventPump::stepsAborted())
        throw StepAborted();
}

void writeStandardOutput(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size_t(left));
        if (n < 0 && errno == EINTR) {
            checkNotStopped();
            continue;
        }
        if (n <= 0)
            throw StepFailure(QStringLiteral("стандартный вывод: ошибка записи: %1")
                                  .arg(qt_error_string(n < 0 ? errno : ENOSPC)));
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

// The gate: runs before any file of the step is opened.
void checkPassword(const Arguments& a)
{
    const QString record = recordPath(a.record);
    // No prompt for a password that nothing could check.
    if (!QFileInfo::exists(record))
        throw GateClosed(
            QStringLiteral("нет записи пароля «%1» (укажите её: --record ФАЙЛ)").arg(record));
    QByteArray password;
    try {
        password = a.passwordFile ? readFirstLine(*a.passwordFile)
                                  : askWithoutEcho(QStringLiteral("Пароль:"));
    } catch (const UsageError& e) {
        throw GateClosed(QString::fromUtf8(e.what()) +
                         QStringLiteral(" (укажите --password-file)"));
    } catch (const FileError& e) {
        throw GateClosed(QStringLiteral("пароль не прочитан: ") + describe(e));
    }
    PasswordCheck check;
    bool match = false;
    try {
        match = check.CheckPassword(QString::fromUtf8(password), record);
    } catch (const PasswordRecordError& e) {
        throw GateClosed(describe(e));
    }
    if (!match)
        throw GateClosed(QStringLiteral("неверный пароль"));
}

QByteArray drawKey(const Arguments& a)
{
    const QString text = a.keyLength.value_or(QStringLiteral("6"));
    const KeyLength length = ReadKeyLength(text);
    if (length.replacement)
        std::fprintf(stderr, "vexlock-cli: длина ключа «%s» приведена к %s\n", qPrintable(text),
                     qPrintable(*length.replacement));
    return GenerateDigitKey(length.length);
}

QByteArray readKey(const Arguments& a)
{
    const QByteArray key =
        a.keyFile ? readFirstLine(*a.keyFile) : askWithoutEcho(QStringLiteral("Ключ:"));
    checkNotStopped();
    return key;
}

// Before the step's first byte: an encrypted file never exists whose key was not delivered.
std::optional<OutputFile> deliverKey(const Arguments& a, const QByteArray& key,
                                     const QString& sourcePath)
{
    const QByteArray line = key + '\n';
    if (!a.keyOut) {
        writeStandardOutput(line);
        return std::nullopt;
    }
    std::optional<OutputFile> keyFile =
        OutputFile::createPrivate(*a.keyOut, isStandardStream(sourcePath) ? QString() : sourcePath);
    try {
        keyFile->write(line.constData(), line.size());
        keyFile->finish();
    } catch (...) {
        keyFile->discard();
        throw;
    }
    return keyFile;
}

void transformFile(ByteFile& source, const QString& sourcePath, OutputFile& destination,
                   Direction direction, const QByteArray& key)
{
    EventPump pump;
    try {
        transformStream(
            source, direction, [&key] { return key; }, pump,
            [&destination](const char* data, qsizetype size) { destination.write(data, size); });
    } catch (const FileError& e) {
        throw StepFailure(describe(e));
    } catch (const EmptyKeyError&) {
        throw StepFailure(
            QStringLiteral("ключ пуст, а в %1 есть байты").arg(shownName(sourcePath)));
    }
    checkNotStopped();
}

void encryptOrDecrypt(const Arguments& a, Direction direction)
{
    checkPassword(a);
    const QByteArray key = direction == Direction::Encode ? drawKey(a) : readKey(a);
    const QString& sourcePath = a.paths[0];
    const QString& destinationPath = a.paths[1];

    ByteFile source = openSource(sourcePath);
    OutputFile destination =
        OutputFile::create(destinationPath, isStandardStream(sourcePath) ? QString() : sourcePath);
    std::optional<OutputFile> keyFile;
    try {
        if (direction == Direction::Encode)
            keyFile = deliverKey(a, key, sourcePath);
        Progress::begin(direction == Direction::Encode ? QStringLiteral("Шифрование")
                                                       : QStringLiteral("Расшифровка"),
                        sizeToRead(sourcePath));
        transformFile(source, sourcePath, destination, direction, key);
        destination.finish();
        source.close();
        Progress::end();
    } catch (...) {
        Progress::end();
        destination.discard();
        if (keyFile)
            keyFile->discard();
        throw;
    }
}

void pack(const Arguments& a)
{
    checkPassword(a);
    const QByteArray key = drawKey(a);
    const QString& archivePath = a.paths[0];
    const QStringList sources = a.paths.mid(1);

    // Before anything is created or emptied: every source can be read, and none of them is the
    // archive or the key file under any name.
    const std::optional<FileId> archiveId = identityOf(archivePath);
    std::optional<FileId> keyFileId;
    if (a.keyOut)
        keyFileId = identityOf(*a.keyOut);
    if (archiveId && keyFileId && *archiveId == *keyFileId)
        throw StepFailure(QStringLiteral("«%1» и «%2» - один и тот же файл: архив и файл ключа")
                              .arg(archivePath, *a.keyOut));
    qint64 total = 0;
    for (const QString& path : sources) {
        ByteFile probe = openSource(path);
        if (archiveId && probe.id() == *archiveId)
            throw StepFailure(QStringLiteral("«%1» - это сам архив «%2»").arg(path, archivePath));
        if (keyFileId && probe.id() == *keyFileId)
            throw StepFailure(QStringLiteral("«%1» - это файл ключа «%2»").arg(path, *a.keyOut));
        probe.close();
        total += std::max<qint64>(0, sizeToRead(path));
    }

    ArchiveWriter writer;
    try {
        writer.create(archivePath, sources.first());
    } catch (const FileError& e) {
        throw StepFailure(describe(e));
    }
    // Only the file just created may be removed again.
    const auto created = statOf(archivePath);
    const bool removable = created && S_ISREG(created->st_mode);
    const std::optional<FileId> createdId = identityOf(archivePath);
    std::optional<OutputFile> keyFile;
    const auto discardArchive = [&] {
        writer = ArchiveWriter();
        if (removable && identityOf(archivePath) == createdId)
            ::unlink(ByteFile::nativeName(archivePath).constData());
    };
    try {
        keyFile = deliverKey(a, key, sources.first());
        Progress::begin(QStringLiteral("Упаковка"), total);
        EventPump pump;
        for (const QString& path : sources) {
            ByteFile source = openSource(path);
            try {
                writer.appendMember(source, key, pump);
            } catch (const ArchiveMemberError&) {
                throw StepFailure(
                    QStringLiteral("«%1»: под этим ключом его байты читались бы как разделитель "
                                   "архива; запустите ещё раз - ключ будет другой")
                        .arg(path));
            } catch (const FileError& e) {
                throw StepFailure(describe(e));
            }
            source.close();
            checkNotStopped();
        }
        try {
            writer.finish();
        } catch (const FileError& e) {
            throw StepFailure(describe(e));
        }
        Progress::end();
    } catch (...) {
        Progress::end();
        discardArchive();
        if (keyFile)
            keyFile->discard();
        throw;
    }
}

// Scans the archive; refuses a file that holds no member.
qint64 scan(ArchiveReader& reader, const QString& archivePath, EventPump& pump)
{
    Progress::begin(QStringLiteral("Поиск членов"), sizeToRead(archivePath));
    qint64 count = 0;
    try {
        count = reader.scan(archivePath, pump);
    } catch (const FileError& e) {
        Progress::end();
        throw StepFailure(describe(e));
    }
    Progress::end();
    checkNotStopped();
    if (count == 0)
        throw StepFailure(
            QStringLiteral("«%1»: архив не найден (в файле нет ни одного разделителя)")
                .arg(archivePath));
    return count;
}

QString memberName(qint64 member, qint64 count)
{
    const int width = int(QString::number(count).size());
    return QStringLiteral("%1").arg(member, width, 10, QLatin1Char('0'));
}

void unpack(const Arguments& a)
{
    checkPassword(a);
    const QByteArray key = readKey(a);
    const QString& archivePath = a.paths[0];
    EventPump pump;
    ArchiveReader reader;
    const qint64 count = scan(reader, archivePath, pump);

    const QString folder = a.outputDir.value_or(QStringLiteral("."));
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw StepFailure(QStringLiteral("«%1»: папку не удалось создать").arg(folder));
    const auto pathOf = [&](qint64 member) {
        const QString name = memberName(member, count);
        return folder == QLatin1String(".") ? name : QDir(folder).filePath(name);
    };

    // Before the first member is written: no member file is the archive, none is a folder, and
    // none replaces an existing file unless asked to.
    const std::optional<FileId> archiveId = identityOf(archivePath);
    for (qint64 m = 1; m <= count; ++m) {
        const QString path = pathOf(m);
        struct stat st;
        if (::lstat(ByteFile::nativeName(path).constData(), &st) != 0)
            continue;
        if (identityOf(path) == archiveId)
            throw StepFailure(QStringLiteral("«%1» - это сам архив «%2»").arg(path, archivePath));
        if (QFileInfo(path).isDir())
            throw StepFailure(QStringLiteral("«%1» - папка, а не файл").arg(path));
        if (!a.force)
            throw StepFailure(
                QStringLiteral("«%1» уже есть; --force заменяет существующие файлы").arg(path));
    }

    Progress::begin(QStringLiteral("Извлечение"), sizeToRead(archivePath));
    const KeySource keySource = [&key] { return key; };
    for (qint64 m = 1; m <= count; ++m) {
        const QString path = pathOf(m);
        OutputFile output = OutputFile::create(path, archivePath);
        try {
            if (!reader.isOpen())
                reader.open(archivePath);
            reader.extractMember(m, keySource, pump, output.file());
            checkNotStopped();
            output.finish();
        } catch (const FileError& e) {
            Progress::end();
            output.discard();
            throw StepFailure(QStringLiteral("член %1: %2").arg(m).arg(describe(e)));
        } catch (const EmptyKeyError&) {
            Progress::end();
            output.discard();
            throw StepFailure(QStringLiteral("ключ пуст, а в члене %1 есть байты").arg(m));
        } catch (...) {
            Progress::end();
            output.discard();
            throw;
        }
    }
    Progress::end();
    try {
        reader.close();
    } catch (const FileError& e) {
        throw StepFailure(describe(e));
    }
}

void list(const Arguments& a)
{
    checkPassword(a);
    EventPump pump;
    ArchiveReader reader;
    const qint64 count = scan(reader, a.paths[0], pump);
    QByteArray text = QByteArray::number(count) + '\n';
    // A second pass finds the boundaries again, so a list of millions of members never has
    // to be held whole.
    qint64 member = 0;
    qint64 previousEnd = 0;
    const auto boundary = [&](qint64 end) {
        ++member;
        const qint64 length = end - previousEnd - SeparatorSize;
        previousEnd = end;
        text += QByteArray::number(member) + '\t' +
                QByteArray::number(std::max<qint64>(0, length)) + '\n';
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
        std::fprintf(stderr, "Справка: vexlock-cli --help\n");
        return WrongUsage;
    }
    Progress::enable(!a.quiet && isTerminal(STDERR_FILENO));

    try {
        switch (a.command) {
        case Command::Help:
            writeStandardOutput(helpText().toUtf8());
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
        printError(QStringLiteral("прервано"));
        return 128 + (stopSignal() != 0 ? stopSignal() : SIGINT);
    } catch (const StepFailure& e) {
        printError(e.message());
        return StepFailed;
    } catch (const FileError& e) {
        printError(describe(e));
        return StepFailed;
    } catch (const InternalError& e) {
        printError(QStringLiteral("внутренняя ошибка: %1").arg(QString::fromUtf8(e.what())));
        return StepFailed;
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return StepFailed;
    }
}

} // namespace Vexlock::Cli
