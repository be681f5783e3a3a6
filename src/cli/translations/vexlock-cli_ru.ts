<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>VexlockCli</name>
    <message>
        <source>Encrypts a file under a new key, which goes to standard output or to --key-out.</source>
        <translation>Зашифровывает файл новым ключом; ключ выводится на стандартный вывод или в файл --key-out.</translation>
    </message>
    <message>
        <source>The file to encrypt (&apos;-&apos;: standard input).</source>
        <translation>Файл, который нужно зашифровать («-» — стандартный ввод).</translation>
    </message>
    <message>
        <source>The encrypted file (&apos;-&apos;: standard output).</source>
        <translation>Зашифрованный файл («-» — стандартный вывод).</translation>
    </message>
    <message>
        <source>Decrypts a file with its key.</source>
        <translation>Расшифровывает файл его ключом.</translation>
    </message>
    <message>
        <source>The encrypted file (&apos;-&apos;: standard input).</source>
        <translation>Зашифрованный файл («-» — стандартный ввод).</translation>
    </message>
    <message>
        <source>The decrypted file (&apos;-&apos;: standard output).</source>
        <translation>Расшифрованный файл («-» — стандартный вывод).</translation>
    </message>
    <message>
        <source>Encrypts files into one archive under one new key.</source>
        <translation>Зашифровывает файлы в один архив одним новым ключом.</translation>
    </message>
    <message>
        <source>The archive to write.</source>
        <translation>Архив, который нужно записать.</translation>
    </message>
    <message>
        <source>The files to encrypt into it, in order.</source>
        <translation>Файлы, которые нужно зашифровать в архив, по порядку.</translation>
    </message>
    <message>
        <source>Extracts an archive&apos;s members in order into files named by their numbers (01 ... 12).</source>
        <translation>Извлекает файлы архива по порядку и называет их номерами (01 … 12).</translation>
    </message>
    <message>
        <source>Prints the number of members, then a line &quot;number&lt;TAB&gt;size&quot; for each.</source>
        <translation>Выводит число файлов в архиве, затем по строке «номер&lt;TAB&gt;размер» на каждый.</translation>
    </message>
    <message>
        <source>The archive to list.</source>
        <translation>Архив, файлы которого нужно перечислить.</translation>
    </message>
    <message>
        <source>Key length, a whole number from %1 to %2 (default %3).</source>
        <translation>Длина ключа, целое число от %1 до %2 (по умолчанию %3).</translation>
    </message>
    <message>
        <source>N</source>
        <translation>ЧИСЛО</translation>
    </message>
    <message>
        <source>FILE</source>
        <translation>ФАЙЛ</translation>
    </message>
    <message>
        <source>Read the key from the first line of FILE (&apos;-&apos;: standard input); without it the key is asked for on the terminal.</source>
        <translation>Ключ — первая строка ФАЙЛА («-» — стандартный ввод); без этого параметра ключ запрашивается в терминале, ввод не отображается.</translation>
    </message>
    <message>
        <source>Where to write the members (default: the current folder).</source>
        <translation>Куда извлекать файлы (по умолчанию — в текущую папку).</translation>
    </message>
    <message>
        <source>FOLDER</source>
        <translation>ПАПКА</translation>
    </message>
    <message>
        <source>Replace files that exist already.</source>
        <translation>Заменять уже существующие файлы.</translation>
    </message>
    <message>
        <source>The password record (default: the installed program&apos;s, else md5 in the current folder).</source>
        <translation>Запись пароля (по умолчанию запись установленной программы, иначе md5 в текущей папке).</translation>
    </message>
    <message>
        <source>Read the password from the first line of FILE (&apos;-&apos;: standard input); without it the password is asked for on the terminal.</source>
        <translation>Пароль — первая строка ФАЙЛА («-» — стандартный ввод); без этого параметра пароль запрашивается в терминале, ввод не отображается.</translation>
    </message>
    <message>
        <source>Show no progress.</source>
        <translation>Не показывать ход работы.</translation>
    </message>
    <message>
        <source>Show this help.</source>
        <translation>Показать эту справку.</translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation>Показать версию программы.</translation>
    </message>
    <message>
        <source>The command.</source>
        <translation>Команда.</translation>
    </message>
    <message>
        <source>option --%1 is given more than once</source>
        <translation>параметр --%1 указан больше одного раза</translation>
    </message>
    <message>
        <source>%1 needs a file, not &apos;-&apos;: the archive is read twice</source>
        <translation>команде %1 нужен файл, а не «-»: архив читается дважды</translation>
    </message>
    <message>
        <source>output to standard output needs --key-out: the key cannot go there too</source>
        <translation>данные выводятся на стандартный вывод, поэтому нужен --key-out: ключ туда же выводить нельзя</translation>
    </message>
    <message>
        <source>standard input cannot be both the source and --key-file</source>
        <translation>стандартный ввод не может быть и источником, и --key-file</translation>
    </message>
    <message>
        <source>standard input cannot be both the source and --password-file</source>
        <translation>стандартный ввод не может быть и источником, и --password-file</translation>
    </message>
    <message>
        <source>no command given</source>
        <translation>не указана команда</translation>
    </message>
    <message>
        <source>%1: too few paths</source>
        <translation>команде %1 не хватает путей</translation>
    </message>
    <message>
        <source>an empty argument names no file</source>
        <translation>пустой аргумент не может быть именем файла</translation>
    </message>
    <message>
        <source>option --%1 needs a value</source>
        <translation>параметру --%1 нужно непустое значение</translation>
    </message>
    <message>
        <source>%1 is the same file as %2</source>
        <translation>%1 — это тот же файл, что и %2</translation>
    </message>
    <message>
        <source>%1 and %2 are the same file</source>
        <translation>%1 и %2 — один и тот же файл</translation>
    </message>
    <message>
        <source>standard output is closed, so the data have nowhere to go</source>
        <translation>стандартный вывод закрыт: данные некуда записать</translation>
    </message>
    <message>
        <source>standard output is closed, so the key has nowhere to go; give --key-out FILE</source>
        <translation>стандартный вывод закрыт: ключ некуда вывести; укажите --key-out ФАЙЛ</translation>
    </message>
    <message>
        <source>standard output is %1, and the key would go there too; give --key-out FILE</source>
        <translation>стандартный вывод — это %1, и ключ попал бы туда же; укажите --key-out ФАЙЛ</translation>
    </message>
    <message>
        <source>no password record %1 (give one: --record FILE)</source>
        <translation>нет записи пароля %1 (укажите её: --record ФАЙЛ)</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>the password was not read: %1</source>
        <translation>пароль не прочитан: %1</translation>
    </message>
    <message>
        <source>wrong password</source>
        <translation>неверный пароль</translation>
    </message>
    <message>
        <source>Key:</source>
        <translation>Ключ:</translation>
    </message>
    <message>
        <source>the key was not read: %1</source>
        <translation>ключ не прочитан: %1</translation>
    </message>
    <message>
        <source>the key is empty, but %1 has bytes</source>
        <translation>ключ пуст, а в %1 есть байты</translation>
    </message>
    <message>
        <source>Encrypting</source>
        <translation>Шифрование</translation>
    </message>
    <message>
        <source>Decrypting</source>
        <translation>Расшифровка</translation>
    </message>
    <message>
        <source>Packing</source>
        <translation>Упаковка</translation>
    </message>
    <message>
        <source>%1: under this key its bytes would read as an archive separator; choose another key length (--key-length)</source>
        <translation>%1: при этом ключе его зашифрованные байты читались бы как разделитель архива; выберите другую длину ключа (--key-length)</translation>
    </message>
    <message>
        <source>Finding members</source>
        <translation>Поиск файлов архива</translation>
    </message>
    <message>
        <source>%1: no archive found (the file holds no separator)</source>
        <translation>%1: архив не найден (в файле нет ни одного разделителя)</translation>
    </message>
    <message>
        <source>the key is empty, but member %1 has bytes</source>
        <translation>ключ пуст, а в файле № %1 есть байты</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 — не папка</translation>
    </message>
    <message>
        <source>%1: the folder could not be created</source>
        <translation>%1: не удалось создать папку</translation>
    </message>
    <message>
        <source>Extracting</source>
        <translation>Извлечение</translation>
    </message>
    <message>
        <source>member %1: %2</source>
        <translation>файл № %1: %2</translation>
    </message>
    <message>
        <source>Try &apos;vexlock-cli --help&apos;.</source>
        <translation>Справка: vexlock-cli --help</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>прервано</translation>
    </message>
    <message>
        <source>internal error: %1</source>
        <translation>внутренняя ошибка: %1</translation>
    </message>
    <message>
        <source>standard output</source>
        <translation>стандартный вывод</translation>
    </message>
    <message>
        <source>standard input</source>
        <translation>стандартный ввод</translation>
    </message>
    <message>
        <source>%1 is a folder, not a file</source>
        <translation>%1 — папка, а не файл</translation>
    </message>
    <message>
        <source>%1 exists; --force replaces existing files</source>
        <translation>%1 уже существует; чтобы заменить его, укажите --force</translation>
    </message>
    <message>
        <source>the folder %1 takes no new file: %2</source>
        <translation>в папке %1 не удаётся создать файл: %2</translation>
    </message>
    <message>
        <source>%1 could not be replaced: %2</source>
        <translation>%1 не удалось заменить: %2</translation>
    </message>
    <message>
        <source>KiB</source>
        <translation>КиБ</translation>
    </message>
    <message>
        <source>MiB</source>
        <translation>МиБ</translation>
    </message>
    <message>
        <source>GiB</source>
        <translation>ГиБ</translation>
    </message>
    <message>
        <source>TiB</source>
        <translation>ТиБ</translation>
    </message>
    <message>
        <source>%1 B</source>
        <translation>%1 Б</translation>
    </message>
    <message>
        <source> of %1 (%2 %)</source>
        <translation> из %1 (%2 %)</translation>
    </message>
    <message>
        <source>, %1/s</source>
        <translation>, %1/с</translation>
    </message>
    <message>
        <source>, %1 left</source>
        <translation>, осталось %1</translation>
    </message>
    <message>
        <source>the key of %1 follows; keep it: without it the file cannot be decrypted</source>
        <translation>ключ к %1 (сохраните его: без него файл не расшифровать):</translation>
    </message>
    <message>
        <source>%1 is a terminal: encrypted bytes are not written there (--force writes them anyway)</source>
        <translation>%1 — терминал: зашифрованные байты туда не выводятся (--force выводит их всё равно)</translation>
    </message>
    <message>
        <source>%1 is a terminal: decrypted bytes are not written there (--force writes them anyway)</source>
        <translation>%1 — терминал: расшифрованные байты туда не выводятся (--force выводит их всё равно)</translation>
    </message>
    <message>
        <source>%1 is not a regular file, and a new file cannot be renamed over it</source>
        <translation>%1 — не обычный файл, и заменить его новым файлом нельзя</translation>
    </message>
    <message>
        <source>member %1 in %2</source>
        <translation>файл № %1 в папке %2</translation>
    </message>
    <message>
        <source>SOURCE</source>
        <translation>ИСТОЧНИК</translation>
    </message>
    <message>
        <source>DESTINATION</source>
        <translation>НАЗНАЧЕНИЕ</translation>
    </message>
    <message>
        <source>Shows the help of a command, or without one this overview.</source>
        <translation>Показывает справку по команде, а без команды — этот обзор.</translation>
    </message>
    <message>
        <source>COMMAND</source>
        <translation>КОМАНДА</translation>
    </message>
    <message>
        <source>The command to show the help of.</source>
        <translation>Команда, справку по которой нужно показать.</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Использование:</translation>
    </message>
    <message>
        <source>[options]</source>
        <translation>[параметры]</translation>
    </message>
    <message>
        <source>Options of every command, before or after it: %1</source>
        <translation>Параметры любой команды, до или после неё: %1</translation>
    </message>
    <message>
        <source>Commands:</source>
        <translation>Команды:</translation>
    </message>
    <message>
        <source>Write the key to FILE, not to standard output (needed when the data go to standard output).</source>
        <translation>Записать ключ в ФАЙЛ, а не на стандартный вывод (обязательно, когда данные идут на стандартный вывод).</translation>
    </message>
    <message>
        <source>ARCHIVE</source>
        <translation>АРХИВ</translation>
    </message>
    <message>
        <source>&apos;-&apos; stands only for the paths of encrypt and decrypt, the archive of unpack, --key-file and --password-file</source>
        <translation>«-» годится только для путей encrypt и decrypt, архива unpack, --key-file и --password-file</translation>
    </message>
    <message>
        <source>there is no terminal to ask for the key on (give --key-file)</source>
        <translation>нет терминала, чтобы запросить ключ (укажите --key-file)</translation>
    </message>
    <message>
        <source>there is no terminal to ask for the password on (give --password-file)</source>
        <translation>нет терминала, чтобы запросить пароль (укажите --password-file)</translation>
    </message>
    <message>
        <source>%1: under this key its last bytes and the separator after them would read as a separator that ends too early; choose another key length (--key-length)</source>
        <translation>%1: при этом ключе его последние байты вместе с разделителем после них читались бы как разделитель, который кончается раньше настоящего; выберите другую длину ключа (--key-length)</translation>
    </message>
    <message>
        <source>The archive to extract (&apos;-&apos;: standard input).</source>
        <translation>Архив, из которого нужно извлечь файлы («-» — стандартный ввод).</translation>
    </message>
    <message>
        <source>Encrypts the files and archives of Vexlock 2 under a short digit key. What the
program&apos;s windows write opens here, and the other way round.</source>
        <translation>Шифрует файлы и архивы Vexlock 2 коротким цифровым ключом. Файлы и архивы,
записанные окнами программы, открываются здесь, и наоборот.</translation>
    </message>
    <message>
        <source>&apos;-&apos; as the SOURCE or DESTINATION of encrypt and decrypt, or the ARCHIVE of
unpack, is standard input or output. pack and list need a file.</source>
        <translation>«-» вместо ИСТОЧНИКА или НАЗНАЧЕНИЯ у encrypt и decrypt или АРХИВА у unpack —
стандартный ввод или вывод. Командам pack и list нужен файл.</translation>
    </message>
    <message>
        <source>%1 is not replaced: its file system can neither swap two files nor link one, so the old file could not be put back if the step failed; remove it first or write elsewhere</source>
        <translation>%1 не заменён: его файловая система не умеет ни обменять два файла местами, ни создать ссылку, так что при неудаче старый файл нельзя было бы вернуть; сначала удалите его или запишите результат в другое место</translation>
    </message>
    <message>
        <source>%1 is not in place: its folder could not be written to the disk: %2</source>
        <translation>%1 не сохранён: не удалось записать на диск его папку: %2</translation>
    </message>
    <message>
        <source>warning: the program&apos;s own file %1 could not be removed; remove it yourself</source>
        <translation>предупреждение: не удалось удалить временный файл программы %1; удалите его сами</translation>
    </message>
    <message>
        <source>warning: %1 could not be put back; its previous version is kept as %2</source>
        <translation>предупреждение: %1 не удалось вернуть; его прежняя версия сохранена как %2</translation>
    </message>
    <message>
        <source>warning: %1, the previous version of %2, could not be removed: %3; remove it yourself</source>
        <translation>предупреждение: %1, прежнюю версию %2, не удалось удалить: %3; удалите её сами</translation>
    </message>
    <message>
        <source>the member files in %1 are not replaced: its file system can neither swap two files nor link one, so the old files could not be put back if the step failed; remove them first or extract elsewhere</source>
        <translation>файлы в папке %1 не заменены: её файловая система не умеет ни обменять два файла местами, ни создать ссылку, так что при неудаче прежние файлы нельзя было бы вернуть; сначала удалите их или извлеките файлы в другое место</translation>
    </message>
    <message>
        <source>argument %1 holds bytes that do not read as UTF-8; such names are not supported</source>
        <translation>аргумент %1 содержит байты, которые не читаются как UTF-8; такие имена не поддерживаются</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>неизвестный параметр %1</translation>
    </message>
    <message>
        <source>unknown command %1</source>
        <translation>неизвестная команда %1</translation>
    </message>
    <message>
        <source>extra argument %1</source>
        <translation>лишний аргумент %1</translation>
    </message>
    <message>
        <source>--key-length takes a whole number from %1 to %2, not %3</source>
        <translation>--key-length: нужно целое число от %1 до %2, а не %3</translation>
    </message>
    <message>
        <source>the key file %1 and %2, which is read as data, are one file</source>
        <translation>файл ключа %1 и %2, откуда читаются данные, — один и тот же файл</translation>
    </message>
    <message>
        <source>the password file %1 and %2, which is read as data, are one file</source>
        <translation>файл пароля %1 и %2, откуда читаются данные, — один и тот же файл</translation>
    </message>
    <message>
        <source>the password record %1 and %2, which is read as data, are one file</source>
        <translation>запись пароля %1 и %2, откуда читаются данные, — один и тот же файл</translation>
    </message>
    <message>
        <source>%1 and %2 are one pipe: what the first takes from it, the second would never see</source>
        <translation>%1 и %2 — один и тот же канал: прочитанное первым второй уже не увидит</translation>
    </message>
    <message>
        <source>no password given: --password-file holds no line</source>
        <translation>пароль не задан: в --password-file нет ни одной строки</translation>
    </message>
    <message>
        <source>standard output is the null device, so the key would be lost; give --key-out FILE</source>
        <translation>стандартный вывод направлен в /dev/null, и ключ пропал бы; укажите --key-out ФАЙЛ</translation>
    </message>
    <message>
        <source>%1: the archive ends early: after member %2 come %3 B with no separator after them</source>
        <translation>%1: архив обрывается: после файла № %2 идут ещё %3 Б без разделителя в конце</translation>
    </message>
    <message>
        <source>--key-out %1 is the null device, so the key would be lost; name a file to keep it in</source>
        <translation>--key-out %1 — это /dev/null, и ключ пропал бы; укажите файл, в котором его сохранить</translation>
    </message>
    <message>
        <source>Not for secrets: files give their keys away. See SECURITY in man vexlock-cli.</source>
        <translation>Не для секретов: файл прочтут и без ключа. См. БЕЗОПАСНОСТЬ в man vexlock-cli.</translation>
    </message>
    <message>
        <source>%1: this file system cannot hold that name</source>
        <translation>%1: эта файловая система не может хранить такое имя</translation>
    </message>
    <message>
        <source>%1 is not in place: another process held a lock on its folder all the while; try again</source>
        <translation>%1 не сохранён: другой процесс всё это время держал блокировку на папке этого файла; попробуйте ещё раз</translation>
    </message>
    <message>
        <source>%1 and %2 turned out to be one file (one folder under two names, or names that differ only in case); nothing is replaced</source>
        <translation>%1 и %2 оказались одним файлом (одна папка под двумя именами или имена, которые различаются только регистром); ничего не заменено</translation>
    </message>
    <message>
        <source>%1 is not in place: another file took its name meanwhile; nothing is replaced</source>
        <translation>%1 не сохранён: другой файл тем временем занял это имя; ничего не заменено</translation>
    </message>
    <message>
        <source>Neither the key nor the password is ever given on the command line itself:
other users can see it. Each file is written to a temporary file in its own
folder first and replaces the old one only at the very end, once everything
succeeded; the key is put in place before the data. A step that fails or is
stopped removes its temporary files and leaves every file as it was.
</source>
        <translation>Ни ключ, ни пароль не передаются в самой командной строке: её видят другие
пользователи. Каждый файл пишется сначала во временный файл в той же папке и
заменяет прежний только в самом конце, когда всё удалось; ключ сохраняется
раньше данных. Если команда не удалась или прервана, её временные файлы
удаляются, а прежние файлы остаются как были.
</translation>
    </message>
    <message>
        <source>Exit status:
  0     done
  1     a step failed (the message names the file and the reason)
  2     wrong usage (also: no terminal to ask for the key on)
  3     wrong password, no password record, or no password given
  130   stopped (Ctrl-C); 131 by QUIT (Ctrl-\), 143 by TERM, 129 by HUP

More: man vexlock-cli
</source>
        <translation>Коды выхода:
  0     готово
  1     ошибка (в сообщении названы файл и причина)
  2     неверный вызов (в том числе нет терминала, чтобы запросить ключ)
  3     неверный пароль, нет записи пароля или пароль не получен
  130   прервано (Ctrl-C); 131 — сигналом QUIT (Ctrl-\), 143 — TERM, 129 — HUP

Подробнее: man vexlock-cli
</translation>
    </message>
    <message>
        <source>Written in place: a name that leads to a device, a pipe, a socket or a
terminal, and the name of a descriptor (/dev/stdin, /dev/stdout, /dev/stderr,
/dev/fd/N, /proc/PID/fd/N), which names an open file that no rename can
replace. Every other name, one that leads to a regular file or to nothing
yet, gets a new file renamed over it.</source>
        <translation>Данные пишутся напрямую туда, куда ведёт имя, если это устройство, канал,
сокет или терминал, и в имя дескриптора (/dev/stdin, /dev/stdout, /dev/stderr,
/dev/fd/N, /proc/PID/fd/N) — оно называет открытый файл, который никаким
переименованием не заменить. Под любое другое имя, которое ведёт к обычному
файлу или пока ни к чему, пишется новый файл, и он переименовывается на место
этого имени.</translation>
    </message>
</context>
</TS>
