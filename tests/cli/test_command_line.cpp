// The commands are declared once for a run, parsers and all: a line read after another is
// taken afresh, as by commands never used.

#include "cli/command_line.h"
#include "cli/failure.h"
#include "cli/messages.h"

#include <QTest>

using namespace Vexlock::Cli;

namespace {

// What a reading gives, or the usage error's wording.
QString reading(const QStringList& args, Commands& commands)
{
    // Renders a reading as word, paths, options as key=value pairs and "quiet" when set, joined by
    // bars, so encrypt c d gives encrypt|c d||. A UsageError becomes "refused: " and its wording;
    // any other exception propagates.
    try {
        const Command& command = readCommandLine(args, commands);
        QStringList options;
        for (auto it = command.taken().options.begin(); it != command.taken().options.end(); ++it)
            options << it.key() + QLatin1Char('=') + *it;
        return QStringList{command.word(), command.taken().paths.join(QLatin1Char(' ')),
                           options.join(QLatin1Char(' ')),
                           command.isQuiet() ? QStringLiteral("quiet") : QString()}
            .join(QLatin1Char('|'));
    } catch (const UsageError& e) {
        return QStringLiteral("refused: ") + wording(e);
    }
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void laterLineTakenAfresh_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QString>("read"); // the second line, as fresh commands read it
        // -f, -q, --key-length and --key-out of the first line must not reach the second, which
        // reads with no options and no quiet.
        QTest::newRow("options given before")
            << QStringList{"encrypt", "a", "b", "-f", "-q", "--key-length", "12", "--key-out", "k"}
            << QStringList{"encrypt", "c", "d"} << "encrypt|c d||";
        QTest::newRow("an option refused before")
            << QStringList{"encrypt", "a", "b", "--key-length", "x"}
            << QStringList{"encrypt", "a", "b", "--key-out", "k"} << "encrypt|a b|key-out=k|";
        // A value refused on the first line must not stop the second line's own refusal, which
        // names its own option.
        QTest::newRow("an option refused, then another")
            << QStringList{"encrypt", "a", "b", "--key-length", "x"}
            << QStringList{"encrypt", "a", "b", "--key-out", ""}
            << "refused: option --key-out needs a value";
        QTest::newRow("an unknown option, then a value missing")
            << QStringList{"list", "a", "--nope"} << QStringList{"list", "a", "--record"}
            << "refused: Missing value after '--record'.";
        // Giving - for both the archive and the key file refuses the first line; the same command
        // with one - then reads normally.
        QTest::newRow("a command refused before") << QStringList{"unpack", "-", "--key-file", "-"}
                                                  << QStringList{"unpack", "-"} << "unpack|-||";
        // -q shows both as an option quiet with an empty value and as the quiet flag.
        QTest::newRow("an unknown option before")
            << QStringList{"list", "a", "--nope"} << QStringList{"list", "a", "-q"}
            << "list|a|quiet=|quiet";
        QTest::newRow("help, then a command")
            << QStringList{"help", "list"} << QStringList{"list", "a"} << "list|a||";
        QTest::newRow("no command, then one")
            << QStringList{"--record", "r"} << QStringList{"decrypt", "a", "b"} << "decrypt|a b||";
        // --help and --version lead to help as well, with nothing of an earlier line.
        QTest::newRow("help with a command, then --help")
            << QStringList{"help", "list", "-q"} << QStringList{"encrypt", "--help"} << "help|||";
        QTest::newRow("help with a command, then --version")
            << QStringList{"help", "-q", "decrypt"} << QStringList{"--version"} << "help|||";
    }
    // The first reading's result or refusal is ignored; the second must read the same through the
    // used Commands as through fresh ones, so nothing of the first line is kept.
    void laterLineTakenAfresh()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QString, read);
        Commands commands;
        reading(first, commands);
        QCOMPARE(reading(second, commands), read);
        Commands fresh;
        QCOMPARE(reading(second, fresh), read);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
