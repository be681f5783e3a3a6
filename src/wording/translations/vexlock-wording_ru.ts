<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>CoreErrorText</name>
    <message>
        <source>cannot open %1 for reading: %2</source>
        <translation>Не удалось открыть для чтения %1: %2</translation>
    </message>
    <message>
        <source>cannot open for reading: %1</source>
        <translation>Не удалось открыть для чтения: %1</translation>
    </message>
    <message>
        <source>cannot open %1 for writing: %2</source>
        <translation>Не удалось открыть для записи %1: %2</translation>
    </message>
    <message>
        <source>cannot open for writing: %1</source>
        <translation>Не удалось открыть для записи: %1</translation>
    </message>
    <message>
        <source>cannot create %1: %2</source>
        <translation>Не удалось создать %1: %2</translation>
    </message>
    <message>
        <source>cannot create the file: %1</source>
        <translation>Не удалось создать файл: %1</translation>
    </message>
    <message>
        <source>error reading %1: %2</source>
        <translation>Ошибка чтения %1: %2</translation>
    </message>
    <message>
        <source>read error: %1</source>
        <translation>Ошибка чтения: %1</translation>
    </message>
    <message>
        <source>error writing %1: %2</source>
        <translation>Ошибка записи в %1: %2</translation>
    </message>
    <message>
        <source>write error: %1</source>
        <translation>Ошибка записи: %1</translation>
    </message>
    <message>
        <source>error while waiting for %1: %2</source>
        <translation>Ошибка ожидания файла %1: %2</translation>
    </message>
    <message>
        <source>error while waiting for the file: %1</source>
        <translation>Ошибка ожидания файла: %1</translation>
    </message>
    <message>
        <source>error closing %1: %2</source>
        <translation>Не удалось закрыть %1: %2</translation>
    </message>
    <message>
        <source>error closing the file: %1</source>
        <translation>Ошибка закрытия файла: %1</translation>
    </message>
    <message>
        <source>cannot replace %1: %2</source>
        <translation>Не удалось заменить %1: %2</translation>
    </message>
    <message>
        <source>cannot replace the file: %1</source>
        <translation>Не удалось заменить файл: %1</translation>
    </message>
    <message>
        <source>the file is being written</source>
        <translation>файл сейчас записывается</translation>
    </message>
    <message>
        <source>the file is open already</source>
        <translation>файл сейчас открыт</translation>
    </message>
    <message>
        <source>the file is being written by another Vexlock program</source>
        <translation>файл сейчас записывает другая программа Vexlock</translation>
    </message>
    <message>
        <source>the file is open in another Vexlock program</source>
        <translation>файл сейчас открыт в другой программе Vexlock</translation>
    </message>
    <message>
        <source>the file became shorter while it was read</source>
        <translation>файл стал короче, пока его читали</translation>
    </message>
    <message>
        <source>it is the same file as the source</source>
        <translation>это тот же файл, что и исходный</translation>
    </message>
    <message>
        <source>a regular file is needed, not a pipe or a device</source>
        <translation>нужен обычный файл, а не канал или устройство</translation>
    </message>
    <message>
        <source>the file ended sooner than expected</source>
        <translation>файл кончился раньше, чем ожидалось</translation>
    </message>
    <message>
        <source>the archive changed after it was scanned</source>
        <translation>архив изменился после просмотра</translation>
    </message>
    <message>
        <source>the first line is too long</source>
        <translation>первая строка слишком длинная</translation>
    </message>
    <message>
        <source>the file was closed by an earlier error</source>
        <translation>файл закрыт после предыдущей ошибки</translation>
    </message>
    <message>
        <source>cannot read the password record %1: %2</source>
        <translation>Не удалось прочитать запись пароля %1: %2</translation>
    </message>
    <message>
        <source>cannot create the password record %1: %2</source>
        <translation>Не удалось создать запись пароля %1: %2</translation>
    </message>
    <message>
        <source>cannot write the password record %1: %2</source>
        <translation>Не удалось сохранить запись пароля %1: %2</translation>
    </message>
    <message>
        <source>cannot keep the owner of the password record %1: %2</source>
        <translation>Не удалось сохранить владельца записи пароля %1: %2</translation>
    </message>
    <message>
        <source>cannot keep the permissions of the password record %1: %2</source>
        <translation>Не удалось сохранить права доступа к записи пароля %1: %2</translation>
    </message>
    <message>
        <source>cannot write the folder of the password record %1: %2</source>
        <translation>Не удалось записать на диск папку с записью пароля %1: %2</translation>
    </message>
    <message>
        <source>no such file or folder</source>
        <translation>нет такого файла или папки</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>доступ запрещён</translation>
    </message>
    <message>
        <source>no space left on the device</source>
        <translation>на устройстве не осталось места</translation>
    </message>
    <message>
        <source>disk quota exceeded</source>
        <translation>превышена дисковая квота</translation>
    </message>
    <message>
        <source>file too large</source>
        <translation>файл слишком большой</translation>
    </message>
    <message>
        <source>is a folder</source>
        <translation>это папка</translation>
    </message>
    <message>
        <source>not a folder</source>
        <translation>это не папка</translation>
    </message>
    <message>
        <source>the reading end of the pipe was closed</source>
        <translation>читающий конец канала закрыт</translation>
    </message>
    <message>
        <source>read-only file system</source>
        <translation>файловая система только для чтения</translation>
    </message>
    <message>
        <source>file name too long</source>
        <translation>слишком длинное имя файла</translation>
    </message>
    <message>
        <source>the file exists</source>
        <translation>файл уже существует</translation>
    </message>
    <message>
        <source>input/output error</source>
        <translation>ошибка ввода-вывода</translation>
    </message>
    <message>
        <source>invalid argument</source>
        <translation>недопустимый аргумент</translation>
    </message>
    <message>
        <source>too many levels of symbolic links</source>
        <translation>слишком много уровней символических ссылок</translation>
    </message>
    <message>
        <source>too many open files</source>
        <translation>слишком много открытых файлов</translation>
    </message>
    <message>
        <source>no such device</source>
        <translation>нет такого устройства</translation>
    </message>
    <message>
        <source>bad file descriptor</source>
        <translation>неверный дескриптор файла</translation>
    </message>
    <message>
        <source>&apos;%1&apos;</source>
        <translation>«%1»</translation>
    </message>
</context>
</TS>
