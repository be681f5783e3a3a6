#include "cli/messages.h"

#include "cli/arguments.h"
#include "io/file_error.h"
#include "password/password_record.h"

#include <cstdio>

namespace Vexlock::Cli {

namespace {

bool isOutput(FileOperation operation)
{
    return operation == FileOperation::OpenForWriting || operation == FileOperation::Create ||
           operation == FileOperation::Write;
}

QString operationText(FileOperation operation)
{
    switch (operation) {
    case FileOperation::OpenForReading:
        return QStringLiteral("не удалось открыть для чтения");
    case FileOperation::OpenForWriting:
        return QStringLiteral("не удалось открыть для записи");
    case FileOperation::Create:
        return QStringLiteral("не удалось создать");
    case FileOperation::Read:
        return QStringLiteral("ошибка чтения");
    case FileOperation::Write:
        return QStringLiteral("ошибка записи");
    case FileOperation::Wait:
        return QStringLiteral("ошибка ожидания");
    case FileOperation::Close:
        return QStringLiteral("ошибка закрытия");
    }
    return {};
}

QString problemText(const FileError& e)
{
    switch (e.problem()) {
    case FileProblem::System:
        return qt_error_string(e.error());
    case FileProblem::BeingWritten:
        return QStringLiteral("файл сейчас записывается");
    case FileProblem::InUse:
        return QStringLiteral("файл сейчас открыт");
    case FileProblem::SameAsSource:
        return QStringLiteral("это тот же файл, что и исходный");
    case FileProblem::NotRegular:
        return QStringLiteral("нужен обычный файл, а не канал или устройство");
    case FileProblem::EndedEarly:
        return QStringLiteral("файл кончился раньше, чем ожидалось");
    case FileProblem::ChangedSinceScan:
        return QStringLiteral("архив изменился после просмотра");
    case FileProblem::LineTooLong:
        return QStringLiteral("первая строка слишком длинная");
    case FileProblem::Closed:
        return QStringLiteral("файл уже закрыт после прежней ошибки");
    }
    return {};
}

} // namespace

QString shownName(const QString& path, bool output)
{
    if (isStandardStream(path))
        return output ? QStringLiteral("стандартный вывод") : QStringLiteral("стандартный ввод");
    return QStringLiteral("«%1»").arg(QString(path).replace(QChar(0), QStringLiteral("\\0")));
}

QString describe(const FileError& e)
{
    const QString what = operationText(e.operation()) + QStringLiteral(": ") + problemText(e);
    if (e.name().isEmpty())
        return what;
    return shownName(e.name(), isOutput(e.operation())) + QStringLiteral(": ") + what;
}

QString describe(const PasswordRecordError& e)
{
    if (e.cause())
        return QStringLiteral("запись пароля: ") + describe(*e.cause());
    return QStringLiteral("запись пароля %1: %2")
        .arg(shownName(e.path()), qt_error_string(e.error()));
}

void printError(const QString& message)
{
    std::fprintf(stderr, "vexlock-cli: %s\n", qPrintable(message));
}

} // namespace Vexlock::Cli
