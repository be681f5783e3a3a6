#include "quoted_names.h"
#include "wording/terminal_text.h"

#include <QProcess>
#include <QTest>

using namespace Vexlock;

namespace {

// What the shell makes of the quoted form typed (or pasted) as an argument at its prompt, under
// the locale given: interactive, so that history expansion ('!') applies as it does there.
QByteArray argumentAsTheShellTakesIt(const QString& shell, const QString& quoted,
                                     const QString& locale)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("HISTFILE"), QString());
    env.remove(QStringLiteral("BASH_ENV"));
    env.remove(QStringLiteral("ENV"));
    env.remove(QStringLiteral("PROMPT_COMMAND")); // its output would mix with the argument's
    process.setProcessEnvironment(env);
    QStringList arguments;
    if (shell == QLatin1String("bash"))
        arguments = {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")};
    else if (shell == QLatin1String("zsh"))
        arguments = {QStringLiteral("-f"), QStringLiteral("-i")};
    else // dash keeps no history
        arguments = {QStringLiteral("-s")};
    process.start(shell, arguments);
    // A line before, for "!!" to find.
    process.write("true earlier\nprintf %s " + quoted.toUtf8() + "\nexit\n");
    process.closeWriteChannel();
    if (!process.waitForFinished() || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        qFatal("%s did not run (bash scripts/install-deps.sh --test installs it): %s",
               qPrintable(shell), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

} // namespace

class TestTerminalText : public QObject
{
    Q_OBJECT

private slots:
    void quotedAsAShellTakesItBack_data() { TestSupport::addQuotedNameRows(); }
    void quotedAsAShellTakesItBack()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, quoted);
        QCOMPARE(TerminalText::shellQuoted(name), quoted);
        // Pasted into either shell under either locale, the form is the name again, byte for
        // byte; the single-quoted form into a POSIX shell too.
        QStringList shells = {QStringLiteral("bash"), QStringLiteral("zsh")};
        if (!quoted.startsWith(QLatin1Char('$')))
            shells << QStringLiteral("dash");
        for (const QString& shell : shells)
            for (const QString& locale : {QStringLiteral("C"), QStringLiteral("C.UTF-8")}) {
                const QByteArray back = argumentAsTheShellTakesIt(shell, quoted, locale);
                QVERIFY2(back == name,
                         qPrintable(QStringLiteral("%1 under %2: %3")
                                        .arg(shell, locale, QString::fromLatin1(back.toHex()))));
            }
    }

    // The option parser's own sentences: its quotes stay, what would work the terminal does not.
    void controlsEscapedInText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QString::fromUtf8("Неизвестный параметр 'x'.")
                               << QString::fromUtf8("Неизвестный параметр 'x'.");
        QTest::newRow("clear screen") << QStringLiteral("a\x1b[2Jb") << QStringLiteral("a\\e[2Jb");
        QTest::newRow("line end") << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
        QTest::newRow("direction override")
            << QStringLiteral("a\u202eb") << QStringLiteral("a\\u202eb");
    }
    void controlsEscapedInText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(TerminalText::withoutControls(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestTerminalText)
#include "test_terminal_text.moc"
