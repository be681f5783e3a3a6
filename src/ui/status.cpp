/*
 * Maps each Status to its fixed Russian text and writes it into a status field, fitting the font,
 * scrolling to the start and copying the text into the tool tip.
 */
#include "ui/status.h"

#include "ui/window_look.h"

#include <QLineEdit>

namespace Vexlock {

QString statusText(Status status)
{
    switch (status) {
    case Status::Waiting:
        return QStringLiteral("Ожидание");
    case Status::Preparing:
        return QStringLiteral("Подготовка");
    case Status::Running:
        return QStringLiteral("Выполнение");
    case Status::Success:
        return QStringLiteral("Успешно");
    case Status::WaitingForAnswer:
        return QStringLiteral("Ожидание ответа");
    case Status::ArchiveNotFound:
        return QStringLiteral("Архив не найден");
    case Status::Copied:
        return QStringLiteral("Скопировано в буфер обмена");
    case Status::Error:
        return QStringLiteral("Ошибка");
    }
    // Every enumerator returns above, so only a value outside the enum can reach this point.
    Q_UNREACHABLE();
}

void showStatus(QLineEdit* field, Status status)
{
    field->setText(statusText(status));
    fitEditFontToText(field);
    // This has to come after setText(), which leaves the cursor at the end, showing the tail of an
    // overflowing text.
    field->setCursorPosition(0);
    field->setToolTip(field->text());
}

} // namespace Vexlock
