/*
 * Parses the command line of vexlock-cli against a fixed table of five commands and one shared set
 * of options. parseArguments finds the command word with commandIndex, builds a QCommandLineParser
 * for that command alone with setUp, parses, and refuses repeated options with checkRepeats. It
 * then copies into Arguments only the options that command declares and checks what needs the
 * whole line: standard streams and the key length. Every refusal goes through usage(), which
 * throws UsageError. helpText reuses setUp, so a command's help lists the same options its parser
 * accepts.
 */
#include "cli/arguments.h"

#include "build_config.h"
#include "cipher/digit_key.h"
#include "cli/language.h"

#include <QCommandLineParser>

#include <algorithm>
#include <array>

namespace Vexlock::Cli {

namespace {

// One row of the command table: the word, its enum value, the allowed number of paths, the option
// names it adds, its summary and its positional arguments.
struct CommandInfo
{
    const char* name;
    Command command;
    int minPaths;
    int maxPaths;           // -1: any number
    QStringList options;    // those beyond the options of every command
    const char* summary;    // translated in the context VexlockCli
    // A flat list read in triples by setUp; an empty syntax lets the parser show the name itself.
    // For example, pack's second triple is "files", its description, "file...".
    QStringList positional; // name, description, syntax, ...
};

// A function-local static, built on the first call and kept for the run, so the pointers
// findCommand and setUp hand out stay valid. QT_TRANSLATE_NOOP only marks the texts; Tr::tr
// translates them when a parser is set up.
const std::array<CommandInfo, 5>& commands()
{
    static const std::array<CommandInfo, 5> list = {{
        {"encrypt",
         Command::Encrypt,
         2,
         2,
         {"key-length", "key-out", "force"},
         QT_TRANSLATE_NOOP("VexlockCli", "Encrypts a file under a new key, which goes to standard "
                                         "output or to --key-out."),
         {QT_TRANSLATE_NOOP("VexlockCli", "source"),
          QT_TRANSLATE_NOOP("VexlockCli", "The file to encrypt ('-': standard input)."), "",
          QT_TRANSLATE_NOOP("VexlockCli", "destination"),
          QT_TRANSLATE_NOOP("VexlockCli", "The encrypted file ('-': standard output)."), ""}},
        {"decrypt",
         Command::Decrypt,
         2,
         2,
         {"key-file", "force"},
         QT_TRANSLATE_NOOP("VexlockCli", "Decrypts a file with its key."),
         {QT_TRANSLATE_NOOP("VexlockCli", "source"),
          QT_TRANSLATE_NOOP("VexlockCli", "The encrypted file ('-': standard input)."), "",
          QT_TRANSLATE_NOOP("VexlockCli", "destination"),
          QT_TRANSLATE_NOOP("VexlockCli", "The decrypted file ('-': standard output)."), ""}},
        {"pack",
         Command::Pack,
         2,
         -1,
         {"key-length", "key-out", "force"},
         QT_TRANSLATE_NOOP("VexlockCli", "Encrypts files into one archive under one new key."),
         {QT_TRANSLATE_NOOP("VexlockCli", "archive"),
          QT_TRANSLATE_NOOP("VexlockCli", "The archive to write."), "",
          QT_TRANSLATE_NOOP("VexlockCli", "files"),
          QT_TRANSLATE_NOOP("VexlockCli", "The files to encrypt into it, in order."),
          QT_TRANSLATE_NOOP("VexlockCli", "file...")}},
        {"unpack",
         Command::Unpack,
         1,
         1,
         {"key-file", "output-dir", "force"},
         QT_TRANSLATE_NOOP("VexlockCli", "Extracts an archive's members in order into files named "
                                         "by their numbers (01 ... 12)."),
         {QT_TRANSLATE_NOOP("VexlockCli", "archive"),
          QT_TRANSLATE_NOOP("VexlockCli", "The archive to extract."), ""}},
        {"list",
         Command::List,
         1,
         1,
         {},
         QT_TRANSLATE_NOOP("VexlockCli", "Prints the number of members, then a line "
                                         "\"number<TAB>size\" for each."),
         {QT_TRANSLATE_NOOP("VexlockCli", "archive"),
          QT_TRANSLATE_NOOP("VexlockCli", "The archive to list."), ""}},
    }};
    return list;
}

// Options that take a value, whatever the command: the first word that is neither an option
// nor such a value is the command.
const QStringList ValueOptions = {"--key-length", "--key-out", "--key-file",
                                  "--output-dir", "--record",  "--password-file"};

// Every option of every command. The descriptions are translated when the struct is constructed,
// which is why it is built only once through options().
struct Options
{
    QCommandLineOption keyLength{"key-length",
                                 Tr::tr("Key length, a whole number from %1 to %2 (default %3).")
                                     .arg(MinKeyLength)
                                     .arg(MaxKeyLength)
                                     .arg(DefaultKeyLength),
                                 Tr::tr("N")};
    QCommandLineOption keyOut{"key-out", Tr::tr("Write the key to FILE, not to standard output."),
                              Tr::tr("FILE")};
    QCommandLineOption keyFile{"key-file",
                               Tr::tr("Read the key from the first line of FILE ('-': standard "
                                      "input); without it the key is asked for on the terminal."),
                               Tr::tr("FILE")};
    QCommandLineOption outputDir{"output-dir",
                                 Tr::tr("Where to write the members (default: the current "
                                        "folder)."),
                                 Tr::tr("FOLDER")};
    // names() is {"f", "force"}; constLast() gives "force", the name used in messages and in
    // CommandInfo::options.
    QCommandLineOption force{{"f", "force"}, Tr::tr("Replace files that exist already.")};
    QCommandLineOption record{"record",
                              Tr::tr("The password record (default: the installed program's, "
                                     "else md5 in the current folder)."),
                              Tr::tr("FILE")};
    QCommandLineOption passwordFile{"password-file",
                                    Tr::tr("Read the password from the first line of FILE "
                                           "('-': standard input); without it the password is "
                                           "asked for on the terminal."),
                                    Tr::tr("FILE")};
    QCommandLineOption quiet{{"q", "quiet"}, Tr::tr("Show no progress.")};
    QCommandLineOption help{{"h", "help"}, Tr::tr("Show this help.")};
    QCommandLineOption version{{"V", "version"}, Tr::tr("Show the version.")};

    // Linear search by any of an option's names; nullptr when none matches. setUp dereferences the
    // result unchecked, so each name in a CommandInfo::options list must be one of these.
    const QCommandLineOption* byName(const QString& name) const
    {
        for (const QCommandLineOption* option : all())
            if (option->names().contains(name))
                return option;
        return nullptr;
    }
    // Ten pointers, which checkRepeats walks one by one.
    std::array<const QCommandLineOption*, 10> all() const
    {
        return {&keyLength, &keyOut,       &keyFile, &outputDir, &force,
                &record,    &passwordFile, &quiet,   &help,      &version};
    }
    // What every command takes.
    std::array<const QCommandLineOption*, 5> common() const
    {
        // Added to every parser after the command's own options.
        return {&record, &passwordFile, &quiet, &help, &version};
    }
};

// Made once, after the translations are installed: a parse per run, thousands in the fuzzer.
const Options& options()
{
    // Constructed on the first call, never again.
    static const Options o;
    return o;
}

// Converts the message to std::string for the exception's what(); control never comes back to the
// caller.
[[noreturn]] void usage(const QString& message)
{
    throw UsageError(message.toStdString());
}

// Exact, case-sensitive match against the table's words; nullptr for anything else.
const CommandInfo* findCommand(const QString& name)
{
    for (const CommandInfo& c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// The parser of one command, or of none (the overview's options) when info is null.
void setUp(QCommandLineParser& parser, const Options& o, const CommandInfo* info)
{
    // With no command the parser knows only the common options, so an option such as --key-out
    // given without a command makes the parse fail as an unknown option.
    if (info)
        for (const QString& name : info->options)
            parser.addOption(*o.byName(name));
    for (const QCommandLineOption* option : o.common())
        parser.addOption(*option);
    if (!info)
        return;
    // The command word is declared as the first positional, so positionalArguments()[0] is the
    // word itself and the paths start at index 1.
    parser.setApplicationDescription(Tr::tr(info->summary));
    parser.addPositionalArgument(QString::fromLatin1(info->name), Tr::tr("The command."));
    // The condition i + 2 < size takes only whole triples; a trailing incomplete triple is
    // skipped.
    for (qsizetype i = 0; i + 2 < info->positional.size(); i += 3) {
        const QString syntax = info->positional[i + 2];
        // The table keeps the untranslated source text, so each entry is turned back into a C
        // string and translated here.
        parser.addPositionalArgument(Tr::tr(qPrintable(info->positional[i])),
                                     Tr::tr(qPrintable(info->positional[i + 1])),
                                     syntax.isEmpty() ? QString() : Tr::tr(qPrintable(syntax)));
    }
}

// Where the command word stands: the first word that is neither an option nor an option's
// value. -1 when there is none.
qsizetype commandIndex(const QStringList& args)
{
    // Example: {"--record", "x", "encrypt", "a", "b"}: "--record" takes a value, so "x" is skipped
    // and 2 is returned. "-" is a path, not an option, so it counts as a word. After "--", the
    // next argument is the word.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--"))
            return i + 1 < args.size() ? i + 1 : -1;
        if (arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-')))
            return i;
        if (ValueOptions.contains(arg))
            ++i;
    }
    return -1;
}

// Each option once: a second value would silently win over the first.
void checkRepeats(const QCommandLineParser& parser, const Options& o)
{
    // optionNames() has one entry per occurrence, as typed. So "-f --force" counts 2 for force,
    // though the names differ.
    const QStringList given = parser.optionNames();
    for (const QCommandLineOption* option : o.all()) {
        qsizetype count = 0;
        for (const QString& name : option->names())
            count += given.count(name);
        if (count > 1)
            usage(Tr::tr("option --%1 is given more than once").arg(option->names().constLast()));
    }
}

// What only the whole command line can tell: "-" where a file is needed, standard input asked
// for twice.
void checkCombination(const Arguments& a, const CommandInfo& info)
{
    // Runs after the path count check, so paths[0] exists for every command and paths[1] exists
    // for encrypt.
    const QString name = QString::fromLatin1(info.name);
    const bool streams = a.command == Command::Encrypt || a.command == Command::Decrypt;
    // unpack reads its archive once, so it may come from standard input; pack and list need files.
    const bool readsOnce = streams || a.command == Command::Unpack;
    for (const QString& path : a.paths)
        if (!readsOnce && isStandardStream(path))
            usage(Tr::tr("%1 needs a file, not '-': the archive is read twice").arg(name));
    // These three name files written or looked up by name, so '-' is refused for them.
    for (const auto* option : {&a.keyOut, &a.outputDir, &a.record})
        if (*option && isStandardStream(**option))
            usage(Tr::tr("'-' stands only for the paths of encrypt and decrypt, --key-file and "
                         "--password-file"));

    // With no --key-out the key is written to standard output, which here already carries the
    // encrypted data.
    if (a.command == Command::Encrypt && isStandardStream(a.paths[1]) && !a.keyOut)
        usage(Tr::tr("output to standard output needs --key-out: the key cannot go there too"));
    // Only the commands that read their source once may take it from standard input, and then
    // neither the key nor the password may come from there too.
    const bool sourceIsInput = readsOnce && isStandardStream(a.paths[0]);
    if (sourceIsInput && a.keyFile && isStandardStream(*a.keyFile))
        usage(Tr::tr("standard input cannot be both the source and --key-file"));
    if (sourceIsInput && a.passwordFile && isStandardStream(*a.passwordFile))
        usage(Tr::tr("standard input cannot be both the source and --password-file"));
}

} // namespace

Arguments parseArguments(const QStringList& args)
{
    const Options& o = options();
    Arguments a;
    QCommandLineParser parser;
    // The word "help" leaves info null, so its line is parsed with the common options alone.
    const qsizetype index = commandIndex(args);
    const CommandInfo* info = nullptr;
    if (index >= 0 && args[index] != QLatin1String("help")) {
        info = findCommand(args[index]);
        if (!info)
            usage(Tr::tr("unknown command '%1'").arg(args[index]));
    }
    setUp(parser, o, info);
    // Declared so the parse accepts "help" and one command name after it; the count is checked
    // below.
    if (index >= 0 && !info)
        parser.addPositionalArgument(QStringLiteral("help"), {});
    // QCommandLineParser::parse treats the first element as the program's name, so one is put in
    // front.
    if (!parser.parse(QStringList{QStringLiteral("vexlock-cli")} + args))
        usage(parser.errorText());
    checkRepeats(parser, o);

    QStringList positional = parser.positionalArguments();
    // Example: "help encrypt" gives positional {"help", "encrypt"}, size 2, and helpFor Encrypt;
    // "help" alone leaves helpFor empty, which means the overview.
    if (index >= 0 && !info) {
        // help [COMMAND]
        a.command = Command::Help;
        if (positional.size() > 2)
            usage(Tr::tr("extra argument '%1'").arg(positional[2]));
        if (positional.size() == 2) {
            const CommandInfo* about = findCommand(positional[1]);
            if (!about)
                usage(Tr::tr("unknown command '%1'").arg(positional[1]));
            a.helpFor = about->command;
        }
        return a;
    }
    // --help wins over --version, and both win over a missing command. Paths are not counted in
    // these cases, so "encrypt --help" needs no paths.
    if (parser.isSet(o.help)) {
        a.command = Command::Help;
        if (info)
            a.helpFor = info->command;
        return a;
    }
    if (parser.isSet(o.version)) {
        a.command = Command::Version;
        return a;
    }
    if (!info)
        usage(Tr::tr("no command given"));

    a.command = info->command;
    // mid(1) drops the command word.
    a.paths = positional.mid(1);
    if (a.paths.size() < info->minPaths)
        usage(Tr::tr("%1: too few paths").arg(QString::fromLatin1(info->name)));
    // maxPaths -1 means no limit. The message names the first extra path, at index maxPaths. For
    // example, decrypt with three paths names paths[2].
    if (info->maxPaths >= 0 && a.paths.size() > info->maxPaths)
        usage(Tr::tr("extra argument '%1'").arg(a.paths[info->maxPaths]));

    // The parser knows the command's own options and those of every command alone.
    const auto given = [&](const QCommandLineOption& option) {
        const auto common = o.common();
        const bool known = info->options.contains(option.names().constLast()) ||
                           std::find(common.begin(), common.end(), &option) != common.end();
        return known && parser.isSet(option);
    };
    // An option that is not given leaves its slot as std::nullopt, which the later code reads as
    // "not given".
    const auto take = [&](const QCommandLineOption& option, std::optional<QString>& slot) {
        if (!given(option))
            return;
        slot = parser.value(option);
        // An empty key length reads as no number, refused below; an empty file name is none.
        if (slot->isEmpty() && &option != &o.keyLength)
            usage(Tr::tr("option --%1 needs a value").arg(option.names().constLast()));
    };
    take(o.keyLength, a.keyLength);
    take(o.keyOut, a.keyOut);
    take(o.keyFile, a.keyFile);
    take(o.outputDir, a.outputDir);
    take(o.record, a.record);
    take(o.passwordFile, a.passwordFile);
    a.force = given(o.force);
    a.quiet = given(o.quiet);

    // Combination errors are reported before a bad key length.
    checkCombination(a, *info);
    if (a.keyLength && !isKeyLength(*a.keyLength))
        usage(Tr::tr("--key-length takes a whole number from %1 to %2, not '%3'")
                  .arg(MinKeyLength)
                  .arg(MaxKeyLength)
                  .arg(*a.keyLength));
    return a;
}

// Digits only and at most three characters: "+12", " 12" and "0012" are refused before toInt, and
// toInt cannot overflow. "007" passes as 7. "250" passes the digit test and is then refused by the
// range check, 3 to 200 as the help gives it.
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

// For a command in the table this builds a fresh parser and returns Qt's generated help for it.
// Help and Version have no row in the table, so they fall through to the overview.
QString helpText(std::optional<Command> command)
{
    if (command) {
        for (const CommandInfo& info : commands())
            if (info.command == *command) {
                const Options& o = options();
                QCommandLineParser parser;
                setUp(parser, o, &info);
                return parser.helpText();
            }
    }
    // Translated as one text. The range and default of --key-length are written out here, not
    // taken from the constants, so the text has to be changed with them.
    return Tr::tr(
        R"(Usage:
  vexlock-cli [options] encrypt SOURCE DESTINATION [--key-length N] [--key-out FILE] [-f]
  vexlock-cli [options] decrypt SOURCE DESTINATION [--key-file FILE] [-f]
  vexlock-cli [options] pack ARCHIVE FILE... [--key-length N] [--key-out FILE] [-f]
  vexlock-cli [options] unpack ARCHIVE [--key-file FILE] [--output-dir FOLDER] [-f]
  vexlock-cli [options] list ARCHIVE
  vexlock-cli help [COMMAND]
Options of every command, before or after it: --record FILE, --password-file FILE, -q

Encrypts the files and archives of Vexlock 2 under a short digit key. What the
program's windows write opens here, and the other way round.

Commands:
  encrypt   encrypt a file; the key goes to standard output or to --key-out
  decrypt   decrypt a file with its key
  pack      encrypt files into one archive under one key
  unpack    extract an archive's members in order into files named by their
            numbers (01 ... 12)
  list      print the number of members, then "number<TAB>size" for each

'-' as the SOURCE or DESTINATION of encrypt and decrypt, or the ARCHIVE of unpack,
is standard input or output. pack and list need a file.

Options:
  --key-length N        key length, a whole number from 3 to 200 (default 6)
  --key-out FILE        write the key to FILE, not to standard output
                        (needed when DESTINATION is '-')
  --key-file FILE       the key is the first line of FILE ('-': standard input);
                        without it the key is asked for on the terminal
  --output-dir FOLDER   where unpack writes the members (default: here)
  -f, --force           replace files that exist (the destination, the archive,
                        the key file, member files)
  --record FILE         the password record; by default the installed program's
                        ${XDG_DATA_HOME:-~/.local/share}/vexlock/md5 when there
                        is one, else md5 in the current folder
  --password-file FILE  the password is the first line of FILE ('-': standard
                        input; with --key-file - the first line is the password,
                        the second the key); without it the password is asked
                        for on the terminal
  -q, --quiet           show no progress
  -h, --help            this help; COMMAND --help: that command's options
  -V, --version         the program's version

Neither the key nor the password is ever given on the command line itself:
other users can see it. Each file is written to a temporary file in its own
folder first and replaces the old one only at the very end, once everything
succeeded; the key is put in place before the data. A step that fails or is
stopped removes its temporary files and leaves every file as it was. Devices
and pipes (and everything under /dev and /proc) are written in place.

Exit status:
  0     done
  1     a step failed (the message names the file and the reason)
  2     wrong usage (also: no terminal to ask for the key on)
  3     wrong password, no password record, or no password given
  130   stopped (Ctrl-C); 143 by TERM, 129 by HUP

More: man vexlock-cli
)");
}

// VEXLOCK_VERSION is joined to the literal at compile time; the text ends with a newline.
QString versionText()
{
    return QStringLiteral("vexlock-cli " VEXLOCK_VERSION "\n");
}

} // namespace Vexlock::Cli
