#include "quoted_names.h"
#include "wording/terminal_text.h"

#include <QProcess>
#include <QTest>

using namespace Vexlock;

namespace {

// What the shell makes of the quoted form typed (or pasted) as an argument.
QByteArray argumentAsTheShellTakesIt(const QString& shell, const QString& quoted)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both shells write \u escapes in the locale's encoding.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("BASH_ENV"));
    env.remove(QStringLiteral("ENV"));
    process.setProcessEnvironment(env);
    const QStringList noStartupFiles =
        shell == QLatin1String("zsh") ? QStringList{QStringLiteral("-f")} : QStringList();
    process.start(shell, noStartupFiles + QStringList{QStringLiteral("-c"),
                                                      QStringLiteral("printf %s ") + quoted});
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
        // Pasted into either shell, the form is the name again, byte for byte.
        QCOMPARE(argumentAsTheShellTakesIt(QStringLiteral("bash"), quoted), name);
        QCOMPARE(argumentAsTheShellTakesIt(QStringLiteral("zsh"), quoted), name);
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
