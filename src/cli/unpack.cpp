#include "cli/unpack.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/output_transaction.h"
#include "cli/progress.h"
#include "cli/shared_inputs.h"
#include "cli/source.h"
#include "cli/standard_stream.h"
#include "cli/stop_signals.h"
#include "container/member_reader.h"
#include "io/event_pump.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <unistd.h>

namespace Vexlock::Cli {

namespace {

QString memberName(qint64 member, qint64 count)
{
    const int width = int(QString::number(count).size());
    return QStringLiteral("%1").arg(member, width, 10, QLatin1Char('0'));
}

// A name made only of digits: what unpack names its members.
bool isMemberName(const QString& name)
{
    return !name.isEmpty() &&
           std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); });
}

// The members of an archive read in one pass, each into a new file of its own until their
// number, and so the width of their names, is known.
class MemberFiles : public MemberSink
{
public:
    // replacing: the folder holds member names that --force lets the members replace.
    MemberFiles(const QString& folder, const QString& archivePath, bool replacing)
        : m_folder(folder), m_archivePath(archivePath), m_replacing(replacing)
    {
    }

    void begin(qint64 m) override
    {
        m_files.emplace_back(QDir(m_folder).filePath(QStringLiteral(".vexlock-member")), true);
        // Its name's width is known only at the end.
        m_files.back().showAsMember(m, m_folder);
        m_files.back().open(m_archivePath, m_replacing && m == 1);
    }
    void write(const char* data, qsizetype size) override { m_files.back().write(data, size); }
    void end(qint64 m) override
    {
        throwIfStopped();
        m_files.back().finish();
        m_done = m;
    }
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
    bool m_replacing;
    qint64 m_done = 0;
    std::vector<OutputFile> m_files;
};

// The folders that --output-dir makes, removed again, when empty, unless the step succeeds.
class CreatedFolders
{
public:
    explicit CreatedFolders(const QString& folder)
    {
        for (QString f = QDir::cleanPath(folder); !QFileInfo::exists(f); f = QFileInfo(f).path()) {
            m_folders << f;
            if (f == QFileInfo(f).path())
                break;
        }
    }
    ~CreatedFolders()
    {
        // Deepest first; rmdir() leaves a folder that holds anything. A deeper one that was
        // never made (its creation failed after its parents') is no reason to keep them.
        for (const QString& f : std::as_const(m_folders))
            if (::rmdir(ByteFile::nativeName(f).constData()) != 0 && errno != ENOENT)
                break;
    }
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;
    void keep() { m_folders.clear(); }

private:
    QStringList m_folders;
};

const QCommandLineOption& folderOption()
{
    static const QCommandLineOption option(
        "output-dir", Tr::tr("Where to write the members (default: the current folder)."),
        Tr::tr("FOLDER"));
    return option;
}

} // namespace

UnpackCommand::UnpackCommand()
    : Command("unpack",
              QT_TRANSLATE_NOOP("VexlockCli", "Extracts an archive's members in order into files "
                                              "named by their numbers (01 ... 12)."),
              {{QT_TRANSLATE_NOOP("VexlockCli", "ARCHIVE"),
                QT_TRANSLATE_NOOP("VexlockCli", "The archive to extract ('-': standard input).")}})
{
}

QList<const QCommandLineOption*> UnpackCommand::ownOptions() const
{
    static const QList<const QCommandLineOption*> options =
        GivenKey::options() + QList{&folderOption()} + OutputPlan::options();
    return options;
}

void UnpackCommand::takeOwn(const ParsedLine& line)
{
    m_archive = line.files()[0];
    m_key.take(line);
    m_folder = line.fileName(folderOption()).value_or(QStringLiteral("."));
    m_outputs.take(line);
    if (isStandardStream(m_archive) && m_key.readsStandardInput())
        throw UsageError(UsageProblem::SourceAndKeyFileOnInput);
    if (isStandardStream(m_archive) && gate().readsStandardInput())
        throw UsageError(UsageProblem::SourceAndPasswordOnInput);
}

void UnpackCommand::run()
{
    refuseSharedInputs({m_archive}, {m_key.file(), gate().passwordFile(), gate().record()});
    gate().open();
    const QByteArray key = m_key.read();

    // Before anything is read or created: the folder, and no member name there already unless
    // asked to replace it. The names' width is known only at the end.
    const QFileInfo folderInfo(m_folder);
    if (folderInfo.exists() && !folderInfo.isDir())
        throw StepFailure(StepProblem::NotAFolder, m_folder);
    bool replacing = false;
    if (folderInfo.isDir()) {
        const QStringList names = QDir(m_folder).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : names) {
            if (!isMemberName(name))
                continue;
            if (!m_outputs.replaces())
                throw StepFailure(StepProblem::OutputExists, QDir(m_folder).filePath(name));
            replacing = true;
        }
    }
    ByteFile archive = openSource(m_archive);
    CreatedFolders created(m_folder);
    if (!folderInfo.isDir() && !QDir().mkpath(m_folder))
        throw StepFailure(StepProblem::FolderNotCreated, m_folder);

    MemberFiles members(m_folder, m_archive, replacing);
    qint64 count = 0;
    qint64 bytesAfterLast = 0;
    {
        ProgressShown progress(Tr::tr("Extracting"), sizeToRead(m_archive));
        EventPump pump;
        try {
            count = extractArchive(
                archive, [&key] { return key; }, pump, members, &bytesAfterLast);
            archive.close();
        } catch (const FileError& e) {
            StepFailure failure(StepProblem::MemberFile, e);
            failure.number = members.current();
            throw failure;
        } catch (const EmptyKeyError&) {
            StepFailure failure(StepProblem::KeyEmptyForMember);
            failure.number = members.current();
            throw failure;
        }
        throwIfStopped();
    }
    if (count == 0)
        throw StepFailure(StepProblem::NoArchive, m_archive);
    if (bytesAfterLast > 0)
        throw archiveEndsEarly(m_archive, count, bytesAfterLast);

    std::vector<OutputFile*> outputs;
    std::vector<const OutputFile*> checked;
    for (qint64 m = 1; m <= count; ++m) {
        OutputFile& member = members.files()[std::size_t(m - 1)];
        const QString name = memberName(m, count);
        member.retarget(m_folder == QLatin1String(".") ? name : QDir(m_folder).filePath(name),
                        m_outputs.replaces());
        outputs.push_back(&member);
        checked.push_back(&member);
    }
    OutputPlan::check(QStringList{m_archive} + m_key.inputs() + gate().inputs(), checked, false);
    OutputTransaction::commit(outputs);
    created.keep();
}

} // namespace Vexlock::Cli
