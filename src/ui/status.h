#pragma once

#include <QString>

class QLineEdit;

namespace Vexlock {

// The only texts a status field ever shows.
enum class Status
{
    Waiting,          // "Ожидание"
    Preparing,        // "Подготовка"
    Running,          // "Выполнение"
    Success,          // "Успешно"
    WaitingForAnswer, // "Ожидание ответа"
    ArchiveNotFound,  // "Архив не найден"
    Copied,           // "Скопировано в буфер обмена"
    Error,            // "Ошибка"
};

QString statusText(Status status);

// Sets a status field: the text from its beginning (the longer texts overflow the field) and
// the whole text as a tool tip.
void showStatus(QLineEdit* field, Status status);

} // namespace Vexlock
