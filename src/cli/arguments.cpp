#include "cli/arguments.h"

#include "build_config.h"
#include "cipher/digit_key.h"

#include <array>

namespace Vexlock::Cli {

namespace {

struct CommandInfo
{
    const char* name;
    Command command;
    int minPaths;
    int maxPaths;        // -1: any number
    QStringList options; // those beyond the options of every command
};

const std::array<CommandInfo, 5> Commands = {{
    {"encrypt", Command::Encrypt, 2, 2, {"--key-length", "--key-out", "--force"}},
    {"decrypt", Command::Decrypt, 2, 2, {"--key-file", "--force"}},
    {"pack", Command::Pack, 2, -1, {"--key-length", "--key-out", "--force"}},
    {"unpack", Command::Unpack, 1, 1, {"--key-file", "--output-dir", "--force"}},
    {"list", Command::List, 1, 1, {}},
}};

const QStringList CommonOptions = {"--record", "--password-file", "--quiet"};
const QStringList ValueOptions = {"--key-length", "--key-out", "--key-file",
                                  "--output-dir", "--record",  "--password-file"};

[[noreturn]] void usage(const QString& message)
{
    throw UsageError(message.toStdString());
}

std::optional<QString>* valueSlot(Arguments& a, const QString& option)
{
    if (option == "--key-length")
        return &a.keyLength;
    if (option == "--key-out")
        return &a.keyOut;
    if (option == "--key-file")
        return &a.keyFile;
    if (option == "--output-dir")
        return &a.outputDir;
    if (option == "--record")
        return &a.record;
    return &a.passwordFile;
}

// What only the whole command line can tell: counts of paths, "-" where a file is needed,
// standard input asked for twice.
void checkCombination(const Arguments& a, const CommandInfo& info)
{
    const QString name = QString::fromLatin1(info.name);
    if (a.paths.size() < info.minPaths)
        usage(QStringLiteral("команде %1 не хватает путей").arg(name));
    if (info.maxPaths >= 0 && a.paths.size() > info.maxPaths)
        usage(QStringLiteral("лишний аргумент «%1»").arg(a.paths[info.maxPaths]));

    const bool streams = a.command == Command::Encrypt || a.command == Command::Decrypt;
    for (const QString& path : a.paths)
        if (!streams && isStandardStream(path))
            usage(
                QStringLiteral("команде %1 нужен файл, а не «-»: архив читается дважды").arg(name));
    for (const auto* option : {&a.keyOut, &a.outputDir, &a.record})
        if (*option && isStandardStream(**option))
            usage(QStringLiteral("«-» годится только для путей encrypt и decrypt, "
                                 "--key-file и --password-file"));

    if (a.command == Command::Encrypt && isStandardStream(a.paths[1]) && !a.keyOut)
        usage(QStringLiteral("при выводе на стандартный вывод нужен --key-out: ключ не может "
                             "идти туда же"));
    const bool sourceIsInput = streams && isStandardStream(a.paths[0]);
    if (sourceIsInput && a.keyFile && isStandardStream(*a.keyFile))
        usage(QStringLiteral("стандартный ввод не может быть и источником, и --key-file"));
    if (sourceIsInput && a.passwordFile && isStandardStream(*a.passwordFile))
        usage(QStringLiteral("стандартный ввод не может быть и источником, и --password-file"));
}

} // namespace

Arguments parseArguments(const QStringList& args)
{
    Arguments a;
    const CommandInfo* info = nullptr;
    bool optionsEnded = false;
    bool help = false;
    bool version = false;
    QStringList seen;

    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded || arg == QLatin1String("-") || !arg.startsWith('-')) {
            if (!info) {
                for (const CommandInfo& c : Commands)
                    if (arg == QLatin1String(c.name))
                        info = &c;
                if (!info)
                    usage(QStringLiteral("неизвестная команда «%1»").arg(arg));
                a.command = info->command;
            } else {
                a.paths << arg;
            }
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            version = true;
            continue;
        }

        QString option = arg == QLatin1String("-f") ? QStringLiteral("--force") : arg;
        std::optional<QString> value;
        if (const qsizetype eq = arg.indexOf('='); eq > 0 && arg.startsWith(QLatin1String("--"))) {
            option = arg.left(eq);
            value = arg.mid(eq + 1);
        }
        if (!CommonOptions.contains(option) && option != "--force" &&
            !ValueOptions.contains(option))
            usage(QStringLiteral("неизвестный параметр «%1»").arg(option));
        if (seen.contains(option))
            usage(QStringLiteral("параметр %1 указан дважды").arg(option));
        seen << option;

        if (ValueOptions.contains(option)) {
            if (!value) {
                if (i + 1 >= args.size())
                    usage(QStringLiteral("параметру %1 нужно значение").arg(option));
                value = args[++i];
            }
            // An empty key-length text is a text like any other; an empty file name is not.
            if (value->isEmpty() && option != "--key-length")
                usage(QStringLiteral("параметру %1 нужно непустое значение").arg(option));
            *valueSlot(a, option) = *value;
        } else {
            if (value)
                usage(QStringLiteral("параметр %1 не принимает значения").arg(option));
            (option == "--force" ? a.force : a.quiet) = true;
        }
    }

    if (help) {
        a.command = Command::Help;
        return a;
    }
    if (version) {
        a.command = Command::Version;
        return a;
    }
    if (!info)
        usage(QStringLiteral("не указана команда"));
    for (const QString& option : seen)
        if (!CommonOptions.contains(option) && !info->options.contains(option))
            usage(QStringLiteral("параметр %1 не относится к команде %2")
                      .arg(option, QString::fromLatin1(info->name)));
    checkCombination(a, *info);
    if (a.keyLength && !isKeyLength(*a.keyLength))
        usage(QStringLiteral("--key-length: нужно целое число от %1 до %2, а не «%3»")
                  .arg(MinKeyLength)
                  .arg(MaxKeyLength)
                  .arg(*a.keyLength));
    return a;
}

bool isKeyLength(const QString& text)
{
    if (text.isEmpty() || text.size() > 3)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int length = text.toInt();
    return length >= MinKeyLength && length <= MaxKeyLength;
}

QString helpText()
{
    return QStringLiteral(
        R"(Использование:
  vexlock-cli encrypt ИСТОЧНИК НАЗНАЧЕНИЕ [--key-length ЧИСЛО] [--key-out ФАЙЛ] [--force]
  vexlock-cli decrypt ИСТОЧНИК НАЗНАЧЕНИЕ [--key-file ФАЙЛ] [--force]
  vexlock-cli pack АРХИВ ФАЙЛ... [--key-length ЧИСЛО] [--key-out ФАЙЛ] [--force]
  vexlock-cli unpack АРХИВ [--key-file ФАЙЛ] [--output-dir ПАПКА] [--force]
  vexlock-cli list АРХИВ
Параметры любой команды: --record ФАЙЛ, --password-file ФАЙЛ, --quiet

Шифрует файлы и архивы Vexlock 2 коротким цифровым ключом. Файлы и архивы,
записанные окнами программы, открываются здесь, и наоборот.

Команды:
  encrypt   зашифровать файл; ключ выводится на стандартный вывод или в --key-out
  decrypt   расшифровать файл ключом
  pack      зашифровать файлы в один архив одним ключом
  unpack    извлечь члены архива по порядку в файлы с их номерами (01 … 12)
  list      вывести число членов архива и строку «номер<TAB>размер» на каждый

«-» вместо ИСТОЧНИКА или НАЗНАЧЕНИЯ encrypt и decrypt - стандартный ввод или вывод.
Архиву нужен файл: он читается дважды.

Параметры:
  --key-length ЧИСЛО    длина ключа, целое число от 3 до 200 (по умолчанию 6)
  --key-out ФАЙЛ        записать ключ в файл, а не на стандартный вывод
                        (обязателен, когда НАЗНАЧЕНИЕ - «-»)
  --key-file ФАЙЛ       ключ - первая строка файла («-» - стандартный ввод);
                        без него ключ спрашивается на терминале без эха
  --output-dir ПАПКА    куда извлекать члены (по умолчанию текущая папка)
  -f, --force           заменять уже существующие файлы (назначение, архив, файл
                        ключа, файлы членов)
  --record ФАЙЛ         запись пароля; по умолчанию запись установленной программы
                        ${XDG_DATA_HOME:-~/.local/share}/vexlock/md5, если она есть,
                        иначе md5 в текущей папке
  --password-file ФАЙЛ  пароль - первая строка файла («-» - стандартный ввод; вместе
                        с --key-file - первая строка пароль, вторая ключ); без него
                        пароль спрашивается на терминале без эха
  --quiet               не показывать ход работы
  -h, --help            эта справка
  --version             версия программы

Ни ключ, ни пароль не передаются в самой командной строке: её видят другие
пользователи. Каждый файл пишется сначала во временный файл в той же папке и
заменяет прежний только в самом конце, когда всё удалось; ключ встаёт на место
раньше данных. Если шаг не удался или прерван, временные файлы удаляются, а
прежние файлы остаются как были. Устройства и каналы (в том числе всё в /dev
и /proc) пишутся на месте.

Коды выхода:
  0     готово
  1     шаг не удался (сообщение называет файл и причину)
  2     неверный вызов (в том числе ключ не у кого спросить: нет терминала)
  3     неверный пароль, нет записи пароля или пароль не получен
  130   прервано (Ctrl-C); 143 - сигналом TERM, 129 - HUP

Подробнее: man vexlock-cli
)");
}

QString versionText()
{
    return QStringLiteral("vexlock-cli " VEXLOCK_VERSION "\n");
}

} // namespace Vexlock::Cli
