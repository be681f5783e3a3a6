/*
 * Turns the core's file and password-record errors into one sentence in English or Russian.
 * describe() picks an operation or record-step template, fills it with the shown name and a
 * reason, and takes that reason from a FileProblem text or, for system errors, from the errno
 * wording in reason(). A password-record error may wrap a FileError, which is either reduced to
 * its reason or described in full as a nested clause. Every text goes through text(), so the
 * language comes from the caller's argument and not from the translators the program installs.
 */
#include "wording/core_error_text.h"

#include "io/file_error.h"
#include "password/password_record.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cerrno>
#include <cstring>

namespace Vexlock::CoreErrorText {

namespace {

// Must equal the context given to every QT_TRANSLATE_NOOP below; if they differ, the lookup misses
// and the English source comes back.
constexpr char Context[] = "CoreErrorText";

// The Russian texts are looked up here, never through the translators the program installs, so
// each caller gets the language it asks for.
QString text(const char* source, Language language)
{
    if (language == Language::English)
        return QString::fromUtf8(source);
    // Function-local statics are set up once, on the first Russian request, and never installed in
    // the application. If the load fails, loaded stays false and every Russian request gets the
    // English source.
    static QTranslator russian;
    static const bool loaded = russian.load(QStringLiteral(":/i18n/vexlock-wording_ru.qm"));
    // translate() returns an empty string for a text with no translation, so an untranslated
    // source falls back to English and is never left blank.
    const QString translated = loaded ? russian.translate(Context, source) : QString();
    return translated.isEmpty() ? QString::fromUtf8(source) : translated;
}

// Each operation twice: about a named file (%1 the name, %2 the reason), and about none.
struct OperationTexts
{
    // Holds two arguments: %1 is the shown name and %2 the reason.
    const char* named;
    // Holds one argument: %1 is the reason.
    const char* unnamed;
};

OperationTexts operationTexts(FileOperation operation)
{
    switch (operation) {
    case FileOperation::OpenForReading:
        return {QT_TRANSLATE_NOOP("CoreErrorText", "cannot open %1 for reading: %2"),
                QT_TRANSLATE_NOOP("CoreErrorText", "cannot open for reading: %1")};
    case FileOperation::OpenForWriting:
        return {QT_TRANSLATE_NOOP("CoreErrorText", "cannot open %1 for writing: %2"),
                QT_TRANSLATE_NOOP("CoreErrorText", "cannot open for writing: %1")};
    case FileOperation::Create:
        return {QT_TRANSLATE_NOOP("CoreErrorText", "cannot create %1: %2"),
                QT_TRANSLATE_NOOP("CoreErrorText", "cannot create the file: %1")};
    case FileOperation::Read:
        return {QT_TRANSLATE_NOOP("CoreErrorText", "error reading %1: %2"),
                QT_TRANSLATE_NOOP("CoreErrorText", "read error: %1")};
    case FileOperation::Write:
        return {QT_TRANSLATE_NOOP("CoreErrorText", "error writing %1: %2"),
                QT_TRANSLATE_NOOP("CoreErrorText", "write error: %1")};
    case FileOperation::Wait:
        return {QT_TRANSLATE_NOOP("CoreErrorText", "error while waiting for %1: %2"),
                QT_TRANSLATE_NOOP("CoreErrorText", "error while waiting for the file: %1")};
    case FileOperation::Close:
        return {QT_TRANSLATE_NOOP("CoreErrorText", "error closing %1: %2"),
                QT_TRANSLATE_NOOP("CoreErrorText", "error closing the file: %1")};
    case FileOperation::Replace:
        return {QT_TRANSLATE_NOOP("CoreErrorText", "cannot replace %1: %2"),
                QT_TRANSLATE_NOOP("CoreErrorText", "cannot replace the file: %1")};
    }
    // Reached only for a value outside the listed enumerators. The named form then reads "name:
    // reason" and the unnamed form is just the reason.
    return {"%1: %2", "%1"};
}

const char* problemText(FileProblem problem)
{
    switch (problem) {
    case FileProblem::System:
        break;
    case FileProblem::BeingWritten:
        return QT_TRANSLATE_NOOP("CoreErrorText", "the file is being written");
    case FileProblem::InUse:
        return QT_TRANSLATE_NOOP("CoreErrorText", "the file is open already");
    case FileProblem::BeingWrittenElsewhere:
        return QT_TRANSLATE_NOOP("CoreErrorText",
                                 "the file is being written by another Vexlock program");
    case FileProblem::OpenElsewhere:
        return QT_TRANSLATE_NOOP("CoreErrorText", "the file is open in another Vexlock program");
    case FileProblem::CutShort:
        return QT_TRANSLATE_NOOP("CoreErrorText", "the file became shorter while it was read");
    case FileProblem::SameAsSource:
        return QT_TRANSLATE_NOOP("CoreErrorText", "it is the same file as the source");
    case FileProblem::NotRegular:
        return QT_TRANSLATE_NOOP("CoreErrorText",
                                 "a regular file is needed, not a pipe or a device");
    case FileProblem::EndedEarly:
        return QT_TRANSLATE_NOOP("CoreErrorText", "the file ended sooner than expected");
    case FileProblem::ChangedSinceScan:
        return QT_TRANSLATE_NOOP("CoreErrorText", "the archive changed after it was scanned");
    case FileProblem::LineTooLong:
        return QT_TRANSLATE_NOOP("CoreErrorText", "the first line is too long");
    case FileProblem::Closed:
        return QT_TRANSLATE_NOOP("CoreErrorText", "the file was closed by an earlier error");
    }
    // Also reached for FileProblem::System, which breaks out of the switch. A null result tells
    // callers to word the errno through reason() instead.
    return nullptr;
}

const char* recordStepText(PasswordRecordError::Step step)
{
    switch (step) {
    case PasswordRecordError::Step::Read:
        return QT_TRANSLATE_NOOP("CoreErrorText", "cannot read the password record %1: %2");
    case PasswordRecordError::Step::Create:
        return QT_TRANSLATE_NOOP("CoreErrorText", "cannot create the password record %1: %2");
    case PasswordRecordError::Step::Write:
        return QT_TRANSLATE_NOOP("CoreErrorText", "cannot write the password record %1: %2");
    case PasswordRecordError::Step::KeepOwner:
        return QT_TRANSLATE_NOOP("CoreErrorText",
                                 "cannot keep the owner of the password record %1: %2");
    case PasswordRecordError::Step::KeepMode:
        return QT_TRANSLATE_NOOP("CoreErrorText",
                                 "cannot keep the permissions of the password record %1: %2");
    case PasswordRecordError::Step::SyncFolder:
        return QT_TRANSLATE_NOOP("CoreErrorText",
                                 "cannot write the folder of the password record %1: %2");
    }
    // Fallback for an unlisted step: "path: reason" with no wording of its own.
    return "%1: %2";
}

} // namespace

QString reason(int error, Language language)
{
    // Stays null for any errno not listed below, which then goes to strerror in the system's
    // locale, whatever language was asked for. EACCES and EPERM share one text, as do EMFILE and
    // ENFILE.
    const char* source = nullptr;
    switch (error) {
    case ENOENT:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "no such file or folder");
        break;
    case EACCES:
    case EPERM:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "permission denied");
        break;
    case ENOSPC:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "no space left on the device");
        break;
    case EDQUOT:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "disk quota exceeded");
        break;
    case EFBIG:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "file too large");
        break;
    case EISDIR:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "is a folder");
        break;
    case ENOTDIR:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "not a folder");
        break;
    case EPIPE:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "the reading end of the pipe was closed");
        break;
    case EROFS:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "read-only file system");
        break;
    case ENAMETOOLONG:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "file name too long");
        break;
    case EEXIST:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "the file exists");
        break;
    case EIO:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "input/output error");
        break;
    case EINVAL:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "invalid argument");
        break;
    case ELOOP:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "too many levels of symbolic links");
        break;
    case EMFILE:
    case ENFILE:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "too many open files");
        break;
    case ENXIO:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "no such device");
        break;
    case EBADF:
        source = QT_TRANSLATE_NOOP("CoreErrorText", "bad file descriptor");
        break;
    }
    // The rest as the system words them, in its own locale.
    return source ? text(source, language) : QString::fromLocal8Bit(std::strerror(error));
}

QString quoted(const QString& name, Language language)
{
    // A copy of the name is edited, so the caller's string keeps its NUL. For example, "a\0b" is
    // shown as 'a\0b', with the quote marks taken from the translated template.
    return text(QT_TRANSLATE_NOOP("CoreErrorText", "'%1'"), language)
        .arg(QString(name).replace(QChar(0), QStringLiteral("\\0")));
}

QString describe(const FileError& e, const QString& shownName, Language language)
{
    // A problem the core detected itself wins over the errno, which is read only when the problem
    // has no text.
    const char* problem = problemText(e.problem());
    const QString why = problem ? text(problem, language) : reason(e.error(), language);
    const OperationTexts texts = operationTexts(e.operation());
    // An empty name selects the unnamed template. For example, Read with EIO gives "read error:
    // input/output error".
    if (shownName.isEmpty())
        return text(texts.unnamed, language).arg(why);
    // Multi-argument arg() fills %1 and %2 in one pass, so a "%2" inside a file name is not
    // replaced by the reason.
    return text(texts.named, language).arg(shownName, why);
}

QString describe(const PasswordRecordError& e, const QString& shownPath, Language language,
                 const std::function<QString(const QString&)>& showName)
{
    QString why;
    const auto& cause = e.cause();
    // When the cause is about the record's own path, only its reason is kept. For example, Write
    // of P failing with ENOSPC reads "cannot write the password record P: no space left on the
    // device", which names P only once.
    if (cause && cause->name() == e.path()) {
        // The record is named once already.
        const char* problem = problemText(cause->problem());
        // Falls back to the cause's errno when its problem has no text of its own.
        why = problem ? text(problem, language) : reason(cause->error(), language);
    } else if (cause)
        why = describe(*cause,
                       cause->name().isEmpty() ? QString()
                       : showName              ? showName(cause->name())
                                               : quoted(cause->name(), language),
                       language);
    else
        why = reason(e.error(), language);
    // Each branch above yields a reason clause of some kind. When the cause is about another file,
    // that clause is a whole sentence, e.g. "cannot write the password record P: cannot create
    // 'T': permission denied".
    return text(recordStepText(e.step()), language).arg(shownPath, why);
}

} // namespace Vexlock::CoreErrorText
