// The options each command declares are the options its manual pages (English and Russian) and
// its bash, zsh and fish completions name: no more, no fewer. The rule of which outputs are
// written in place is one statement, which the help, both manual pages and the README give.

#include "cli/command_line.h"
#include "cli/output_file.h"
#include "test_support.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Vexlock::Cli;

namespace {

const QString Packaging = QStringLiteral(VEXLOCK_SOURCE_DIR "/packaging/");
const QString Sources = QStringLiteral(VEXLOCK_SOURCE_DIR "/");

using Names = QSet<QString>;

// "--key-length" and "-f", as typed.
QStringList typed(const QCommandLineOption& option)
{
    QStringList forms;
    for (const QString& name : option.names())
        forms << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    return forms;
}

Names longNames(const QList<const QCommandLineOption*>& options)
{
    Names names;
    for (const QCommandLineOption* option : options)
        names << QStringLiteral("--") + option->names().constLast();
    return names;
}

Names allForms(const QList<const QCommandLineOption*>& options)
{
    Names names;
    for (const QCommandLineOption* option : options)
        for (const QString& form : typed(*option))
            names << form;
    return names;
}

// The options every command takes and names before or after itself; --help and --version end
// the line instead.
QList<const QCommandLineOption*> takenByEvery()
{
    QList<const QCommandLineOption*> options = Command::commonOptions();
    options.removeAll(&Command::helpOption());
    options.removeAll(&Command::versionOption());
    return options;
}

QStringList lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// Options a piece of a manual page names: "\-\-key\-length", "\-f".
Names optionsIn(const QStringList& text)
{
    static const QRegularExpression option(
        QStringLiteral(R"((?<![\w\\-])((?:\\-){1,2}[a-zA-Z](?:[a-z]|\\-)*))"));
    Names names;
    for (const QString& line : text)
        for (const auto& match : option.globalMatch(line))
            names << QString(match.captured(1)).remove(QLatin1Char('\\'));
    return names;
}

// The lines of a manual page from the one that starts with from up to the first that starts
// with one of until.
QStringList linesBetween(const QStringList& page, const QString& from, const QStringList& until)
{
    QStringList part;
    bool in = false;
    for (const QString& line : page) {
        if (in && std::any_of(until.begin(), until.end(),
                              [&](const QString& end) { return line.startsWith(end); }))
            break;
        if (in)
            part << line;
        in = in || line.startsWith(from);
    }
    return part;
}

// The first line of each entry of the OPTIONS section: the names the entry describes.
QStringList optionEntries(const QStringList& page)
{
    QStringList entries;
    const QStringList section = linesBetween(page, QStringLiteral(".SH OPTIONS"), {".SH"}) +
                                linesBetween(page, QStringLiteral(".SH ПАРАМЕТРЫ"), {".SH"});
    for (qsizetype i = 0; i + 1 < section.size(); ++i)
        if (section[i] == QLatin1String(".TP"))
            entries << section[i + 1];
    return entries;
}

// The Russian of a text of the command line's, as its translation file gives it.
QString russianOf(const QString& english)
{
    QFile file(Sources + "src/cli/translations/vexlock-cli_ru.ts");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    bool found = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source"))
            found = xml.readElementText() == english;
        else if (found && xml.name() == QLatin1String("translation"))
            return xml.readElementText();
    }
    return {};
}

// A manual page as man shows it, on lines long enough to hold each paragraph whole.
QString rendered(const QString& page)
{
    QProcess groff;
    groff.start("groff", {"-k", "-man", "-Tutf8", "-P-cbu", "-rLL=10000n", page});
    groff.waitForFinished(60'000);
    return QString::fromUtf8(groff.readAllStandardOutput());
}

QString sorted(const Names& names)
{
    QStringList list(names.begin(), names.end());
    list.sort();
    return list.join(QLatin1Char(' '));
}

} // namespace

class TestCliDeclarations : public QObject
{
    Q_OBJECT

    Commands m_commands;

private slots:
    void manualPages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("English") << Packaging + "vexlock-cli.1";
        QTest::newRow("Russian") << Packaging + "ru/vexlock-cli.1";
    }
    void manualPages()
    {
        QFETCH(QString, page);
        const QStringList text = lines(page);
        QVERIFY2(!text.isEmpty(), qPrintable(page));
        Names every;
        for (const Command* command : m_commands.work()) {
            // Its synopsis: the command's own options.
            const QStringList synopsis =
                linesBetween(text, ".B vexlock-cli " + command->word(), {".br", ".PP"});
            QVERIFY2(!synopsis.isEmpty(), qPrintable(command->word()));
            QCOMPARE(sorted(optionsIn(synopsis)), sorted(longNames(command->ownOptions())));
            every += allForms(command->options());
        }
        // Then those of every command, before the description.
        const QStringList synopsis = linesBetween(text, ".B vexlock-cli help", {".SH"});
        QCOMPARE(sorted(optionsIn(synopsis)), sorted(longNames(takenByEvery())));
        // And each option, short and long, once in the options section.
        Names described;
        for (const QString& entry : optionEntries(text)) {
            const Names names = optionsIn({entry});
            QVERIFY2(!names.isEmpty(), qPrintable(entry));
            QVERIFY2(!described.intersects(names), qPrintable(entry));
            described += names;
        }
        QCOMPARE(sorted(described), sorted(every));
    }

    void inPlaceRule_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("russian");
        QTest::newRow("help") << "help" << false;
        QTest::newRow("README") << "README.md" << false;
        QTest::newRow("English manual page") << "packaging/vexlock-cli.1" << false;
        QTest::newRow("Russian manual page") << "packaging/ru/vexlock-cli.1" << true;
    }
    // Word for word, whatever the lines and the markup.
    void inPlaceRule()
    {
        QFETCH(QString, document);
        QFETCH(bool, russian);
        const QString english = OutputFile::inPlaceRule();
        const QString rule = russian ? russianOf(english) : english;
        QVERIFY2(!rule.isEmpty(), "no Russian of the rule in the translation file");
        QString text;
        if (document == "help") {
            text = m_commands.help.overview();
        } else if (document.endsWith(".md")) {
            QFile file(Sources + document);
            QVERIFY(file.open(QIODevice::ReadOnly));
            text = QString::fromUtf8(file.readAll()).remove(QLatin1Char('`'));
        } else {
            if (QStandardPaths::findExecutable("groff").isEmpty())
                QSKIP("groff is not installed");
            text = rendered(Sources + document);
        }
        QVERIFY2(text.simplified().contains(rule.simplified()), qPrintable(document));
    }

    // Each shell offers exactly the declared options, before a command and after each one, and
    // takes each option with a value as an option and its value wherever it stands.
    void completions_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::newRow("bash") << "bash";
        QTest::newRow("zsh") << "zsh";
        QTest::newRow("fish") << "fish";
    }
    void completions()
    {
        QFETCH(QString, shell);
        QStringList cases;
        QStringList commandWords;
        for (const Command* command : m_commands.work())
            commandWords << command->word();
        const QString offersCommands = "=" + (commandWords + QStringList{"help"}).join(' ');
        cases << "vexlock-cli -|=" + sorted(allForms(Command::commonOptions())) + "|";
        Names valueOptions;
        for (const Command* command : m_commands.work()) {
            cases << "vexlock-cli " + command->word() +
                         " -|=" + sorted(allForms(command->options())) + "|";
            for (const QCommandLineOption* option : command->options())
                if (!option->valueName().isEmpty())
                    valueOptions << QStringLiteral("--") + option->names().constLast();
        }
        for (const QString& option : valueOptions)
            cases << "vexlock-cli " + option + " value |" + offersCommands + "|";

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath("cases"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(cases.join('\n').toUtf8() + '\n');
        file.close();

        QProcess check;
        check.start("sh", {VEXLOCK_SOURCE_DIR "/tests/packaging/check_completion.sh", shell,
                           Packaging + "vexlock-cli." + shell + "-completion", file.fileName()});
        QVERIFY(check.waitForFinished(300'000));
        if (check.exitCode() == 77)
            QSKIP(check.readAllStandardOutput().constData());
        QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());
    }
};

QTEST_GUILESS_MAIN(TestCliDeclarations)
#include "test_cli_declarations.moc"
