/*
 * Turns failures into Russian messages and shows them in a critical box that offers to continue or
 * to end the program. run() wraps a handler, stays silent for StepAborted and passes any other
 * exception through messageOf, which picks the wording by exception type. A handler set for
 * testing receives the message instead of the box.
 */
#include "ui/error_report.h"

#include "io/event_pump.h"
#include "io/file_error.h"
#include "password/password_record.h"
#include "wording/core_error_text.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <exception>

namespace Vexlock {

namespace {

std::function<void(const QString&)> s_testHandler;

} // namespace

QString ErrorReport::describe(const FileError& e)
{
    // Only a non-empty name is quoted, so an unnamed failure reaches the wording with no name at
    // all.
    const QString name =
        e.name().isEmpty() ? QString() : CoreErrorText::quoted(e.name(), Language::Russian);
    return CoreErrorText::describe(e, name, Language::Russian);
}

QString ErrorReport::describe(const PasswordRecordError& e)
{
    return CoreErrorText::describe(e, e.path(), Language::Russian);
}

void ErrorReport::show(const QString& message)
{
    if (s_testHandler) {
        s_testHandler(message);
        return;
    }
    // exec() blocks until a button is chosen; the continue button simply lets run() return.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vexlock"), message);
    box.addButton(QStringLiteral("Продолжить"), QMessageBox::AcceptRole);
    QPushButton* end =
        box.addButton(QStringLiteral("Завершить программу"), QMessageBox::DestructiveRole);
    box.exec();
    // Every step is asked to abort before exit(1) ends the event loop with status 1.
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
