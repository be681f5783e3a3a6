#pragma once

#include <QString>

namespace Vexlock {

// The only texts a status field ever shows.
enum class Status {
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

} // namespace Vexlock
