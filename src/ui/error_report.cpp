#include "ui/error_report.h"

#include "io/event_pump.h"
#include "io/file_error.h"
#include "password/password_record.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <exception>

namespace Vexlock {

namespace {

std::function<void(const QString&)> s_testHandler;

QString operationText(FileOperation operation)
{
    switch (operation) {
    case FileOperation::OpenForReading:
        return QStringLiteral("Не удалось открыть для чтения");
    case FileOperation::OpenForWriting:
        return QStringLiteral("Не удалось открыть для записи");
    case FileOperation::Create:
        return QStringLiteral("Не удалось создать");
    case FileOperation::Read:
        return QStringLiteral("Ошибка чтения");
    case FileOperation::Write:
        return QStringLiteral("Ошибка записи");
    case FileOperation::Wait:
        return QStringLiteral("Ошибка ожидания файла");
    case FileOperation::Close:
        return QStringLiteral("Ошибка закрытия файла");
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
        return QStringLiteral("файл уже закрыт");
    }
    return {};
}

QString recordStepText(PasswordRecordError::Step step)
{
    switch (step) {
    case PasswordRecordError::Step::Read:
        return QStringLiteral("Не удалось прочитать файл %1");
    case PasswordRecordError::Step::Create:
        return QStringLiteral("Не удалось создать файл %1");
    case PasswordRecordError::Step::Write:
        return QStringLiteral("Не удалось записать файл %1");
    case PasswordRecordError::Step::KeepOwner:
        return QStringLiteral("Не удалось сохранить владельца файла %1");
    case PasswordRecordError::Step::KeepMode:
        return QStringLiteral("Не удалось сохранить права файла %1");
    case PasswordRecordError::Step::SyncFolder:
        return QStringLiteral("Не удалось записать папку файла %1");
    }
    return {};
}

} // namespace

QString ErrorReport::describe(const FileError& e)
{
    const QString name = QString(e.name()).replace(QChar(0), QStringLiteral("\\0"));
    const QString about = name.isEmpty() ? QString() : QStringLiteral(" «%1»").arg(name);
    return operationText(e.operation()) + about + QStringLiteral(": ") + problemText(e);
}

QString ErrorReport::describe(const PasswordRecordError& e)
{
    const QString what = recordStepText(e.step()).arg(e.path());
    if (e.cause())
        return what + QStringLiteral(": ") + describe(*e.cause());
    return what + QStringLiteral(": ") + qt_error_string(e.error());
}

void ErrorReport::show(const QString& message)
{
    if (s_testHandler) {
        s_testHandler(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vexlock"), message);
    box.addButton(QStringLiteral("Продолжить"), QMessageBox::AcceptRole);
    QPushButton* end =
        box.addButton(QStringLiteral("Завершить программу"), QMessageBox::DestructiveRole);
    box.exec();
    if (box.clickedButton() == end) {
        EventPump::abortAllSteps();
        QCoreApplication::exit(1);
    }
}

void ErrorReport::run(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const StepAborted&) {
        // The program is ending; there is nothing left to report.
    } catch (...) {
        show(messageOf(std::current_exception()));
    }
}

QString ErrorReport::messageOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FileError& e) {
        return describe(e);
    } catch (const PasswordRecordError& e) {
        return describe(e);
    } catch (const InternalError& e) {
        return QStringLiteral("Внутренняя ошибка программы: %1").arg(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return QStringLiteral("Ошибка: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}

void ErrorReport::setHandlerForTesting(std::function<void(const QString&)> handler)
{
    s_testHandler = std::move(handler);
}

} // namespace Vexlock
