#include "cli/commands.h"

#include "archive/container.h"
#include "cipher/digit_key.h"
#include "cipher/stream_transform.h"
#include "cli/arguments.h"
#include "cli/progress.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "io/byte_file.h"
#include "io/event_pump.h"
#include "password/password_record.h"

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

// A step failed: exit status 1. The message names the file and the reason.
class StepFailure : public std::runtime_error
{
public:
    explicit StepFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The password gate did not open: exit status 3.
class GateClosed : public std::runtime_error
{
public:
    explicit GateClosed(const QString& message) : std::runtime_error(message.toStdString()) {}
};

QString shownName(const QString& path, bool output = false)
{
    if (isStandardStream(path))
        return output ? QStringLiteral("стандартный вывод") : QStringLiteral("стандартный ввод");
    return QStringLiteral("«%1»").arg(path);
}

// An error's text with the file it concerns in front, unless the text names it already.
QString aboutFile(const QString& name, const std::exception& e)
{
    const QString what = QString::fromUtf8(e.what());
    return what.contains(name) ? what : name + QStringLiteral(": ") + what;
}

std::optional<struct stat> statOf(const QString& path)
{
    struct stat st;
    if (::stat(ByteFile::nativeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

std::optional<FileId> identityOf(const QString& path)
{
    if (const auto st = statOf(path))
        return FileId{quint64(st->st_dev), quint64(st->st_ino)};
    return std::nullopt;
}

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

// A file the step creates. When the step does not finish it is removed again, so that no script
// takes a cut-short file for a whole one; but only while the path still names the file the step
// created, and only a regular file (never a device or a pipe).
class Output
{
public:
    static Output create(const QString& path, const QString& sourcePath)
    {
        Output output;
        output.m_path = path;
        if (isStandardStream(path)) {
            output.m_file = ByteFile::standardOutput(shownName(path, true));
            return output;
        }
        output.m_file = ByteFile::createForWriting(path, sourcePath);
        const auto st = statOf(path);
        output.m_removable = st && S_ISREG(st->st_mode) &&
                             FileId{quint64(st->st_dev), quint64(st->st_ino)} == output.m_file.id();
        return output;
    }

    // The key is a secret: a key file is made readable by its owner alone.
    static Output createPrivate(const QString& path, const QString& sourcePath)
    {
        const mode_t previous = ::umask(077);
        struct Restore
        {
            mode_t mask;
            ~Restore() { ::umask(mask); }
        } restore{previous};
        return create(path, sourcePath);
    }

    ByteFile& file() { return m_file; }
    QString name() const { return shownName(m_path, true); }

    void write(const char* data, qsizetype size)
    {
        try {
            m_file.write(data, size);
        } catch (const FileError& e) {
            throw StepFailure(aboutFile(name(), e));
        }
    }

    void finish()
    {
        try {
            m_file.close();
        } catch (const FileError& e) {
            throw StepFailure(aboutFile(name(), e));
        }
    }

    void discard() noexcept
    {
        const FileId id = m_file.id();
        m_file = ByteFile();
        if (m_removable && identityOf(m_path) == id)
            ::unlink(ByteFile::nativeName(m_path).constData());
        m_removable = false;
    }

private:
    QString m_path;
    ByteFile m_file;
    bool m_removable = false;
};

ByteFile openSource(const QString& path)
{
    if (isStandardStream(path))
        return ByteFile::standardInput(shownName(path));
    return ByteFile::openForReading(path);
}

// The installed program's per-user record, as its launcher places it; else md5 here.
QString recordPath(const Arguments& a)
{
    if (a.record)
        return *a.record;
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and ignored, as the launcher ignores it.
    if (!data.startsWith(QLatin1Char('/'))) {
        const QString home = qEnvironmentVariable("HOME");
        data = home.isEmpty() ? QString() : home + QStringLiteral("/.local/share");
    }
    if (!data.isEmpty()) {
        const QString installed = data + QStringLiteral("/vexlock/md5");
        if (QFileInfo::exists(installed))
            return installed;
    }
    return QStringLiteral("md5");
}

// The gate: runs before any file of the step is opened.
void checkPassword(const Arguments& a)
{
    const QString record = recordPath(a);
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
        throw GateClosed(QStringLiteral("пароль не прочитан: ") + QString::fromUtf8(e.what()));
    }
    PasswordCheck check;
    bool match = false;
    try {
        match = check.CheckPassword(QString::fromUtf8(password), record);
    } catch (const PasswordRecordError& e) {
        throw GateClosed(QString::fromUtf8(e.what()));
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
std::optional<Output> deliverKey(const Arguments& a, const QByteArray& key,
                                 const QString& sourcePath)
{
    const QByteArray line = key + '\n';
    if (!a.keyOut) {
        writeStandardOutput(line);
        return std::nullopt;
    }
    std::optional<Output> keyFile =
        Output::createPrivate(*a.keyOut, isStandardStream(sourcePath) ? QString() : sourcePath);
    try {
        keyFile->write(line.constData(), line.size());
        keyFile->finish();
    } catch (...) {
        keyFile->discard();
        throw;
    }
    return keyFile;
}

void transformFile(ByteFile& source, const QString& sourcePath, Output& destination,
                   Direction direction, const QByteArray& key)
{
    EventPump pump;
    try {
        transformStream(
            source, direction, [&key] { return key; }, pump,
            [&destination](const char* data, qsizetype size) { destination.write(data, size); });
    } catch (const FileError& e) {
        throw StepFailure(aboutFile(shownName(sourcePath), e));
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
    Output destination =
        Output::create(destinationPath, isStandardStream(sourcePath) ? QString() : sourcePath);
    std::optional<Output> keyFile;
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
    const std::optional<FileId> keyFileId = a.keyOut ? identityOf(*a.keyOut) : std::nullopt;
    if (archiveId && keyFileId && *archiveId == *keyFileId)
        throw StepFailure(QStringLiteral("«%1» и «%2» - один и тот же файл: архив и файл ключа")
                              .arg(archivePath, *a.keyOut));
    qint64 total = 0;
    for (const QString& path : sources) {
        ByteFile probe = ByteFile::openForReading(path);
        if (archiveId && probe.id() == *archiveId)
            throw StepFailure(QStringLiteral("«%1» - это сам архив «%2»").arg(path, archivePath));
        if (keyFileId && probe.id() == *keyFileId)
            throw StepFailure(QStringLiteral("«%1» - это файл ключа «%2»").arg(path, *a.keyOut));
        probe.close();
        total += std::max<qint64>(0, sizeToRead(path));
    }

    ArchiveWriter writer;
    writer.create(archivePath, sources.first());
    // Only the file just created may be removed again.
    const auto created = statOf(archivePath);
    const bool removable = created && S_ISREG(created->st_mode);
    const std::optional<FileId> createdId = identityOf(archivePath);
    std::optional<Output> keyFile;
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
            ByteFile source = ByteFile::openForReading(path);
            try {
                writer.appendMember(source, key, pump);
            } catch (const ArchiveMemberError&) {
                throw StepFailure(
                    QStringLiteral("«%1»: под этим ключом его байты читались бы как разделитель "
                                   "архива; запустите ещё раз - ключ будет другой")
                        .arg(path));
            } catch (const FileError& e) {
                throw StepFailure(QStringLiteral("«%1» → «%2»: %3")
                                      .arg(path, archivePath, QString::fromUtf8(e.what())));
            }
            source.close();
            checkNotStopped();
        }
        try {
            writer.finish();
        } catch (const FileError& e) {
            throw StepFailure(aboutFile(QStringLiteral("«%1»").arg(archivePath), e));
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
        throw StepFailure(aboutFile(QStringLiteral("«%1»").arg(archivePath), e));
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
        Output output = Output::create(path, archivePath);
        try {
            if (!reader.isOpen())
                reader.open(archivePath);
            reader.extractMember(m, keySource, pump, output.file());
            checkNotStopped();
            output.finish();
        } catch (const FileError& e) {
            Progress::end();
            output.discard();
            throw StepFailure(QStringLiteral("член %1 «%2» → «%3»: %4")
                                  .arg(m)
                                  .arg(archivePath, path, QString::fromUtf8(e.what())));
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
        throw StepFailure(aboutFile(QStringLiteral("«%1»").arg(archivePath), e));
    }
}

void list(const Arguments& a)
{
    checkPassword(a);
    EventPump pump;
    ArchiveReader reader;
    const qint64 count = scan(reader, a.paths[0], pump);
    QByteArray text = QByteArray::number(count) + '\n';
    for (qint64 m = 1; m <= count; ++m)
        text += QByteArray::number(m) + '\t' +
                QByteArray::number(std::max<qint64>(0, reader.table().memberLength(m))) + '\n';
    writeStandardOutput(text);
}

void printError(const QString& message)
{
    std::fprintf(stderr, "vexlock-cli: %s\n", qPrintable(message));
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
        printError(QString::fromUtf8(e.what()));
        return PasswordRefused;
    } catch (const StepAborted&) {
        printError(QStringLiteral("прервано"));
        return 128 + (stopSignal() != 0 ? stopSignal() : SIGINT);
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return StepFailed;
    }
}

} // namespace Vexlock::Cli
