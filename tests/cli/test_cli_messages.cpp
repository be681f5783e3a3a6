// What vexlock-cli's messages show of what was typed: every name quoted as the window program
// quotes it (one table for both), so that it pastes back into a shell, and nothing raw that
// would work a terminal.
#include "cli_test_support.h"
#include "quoted_names.h"

#include <QTest>

using namespace TestSupport;

namespace {

// An argument's bytes as sh's printf writes them back: every byte an octal escape.
QString printfEscaped(const QByteArray& bytes)
{
    QString escaped;
    for (const char c : bytes)
        escaped += QStringLiteral("\\%1").arg(uint(uchar(c)), 3, 8, QLatin1Char('0'));
    return escaped;
}

} // namespace

class TestCliMessages : public QObject
{
    Q_OBJECT

private slots:
    void namesQuotedAsAShellTakesThemBack_data() { addQuotedNameRows(); }
    void namesQuotedAsAShellTakesThemBack()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, quoted);
        CliDir dir;
        // The x keeps the line ends that command substitution would strip.
        const QString named =
            QStringLiteral("n=\"$(printf '%1'; echo x)\"; n=\"${n%x}\"; ").arg(printfEscaped(name));
        // Named by a usage error, and as a file that does not open.
        QStringList scripts = {named + "exec \"$0\" decrypt a b \"$n\""};
        if (!name.isEmpty()) // an empty name is no file a message could name
            scripts << named + "exec \"$0\" encrypt \"$n\" out --key-out k --password-file pw";
        for (const QString& script : scripts) {
            const CliResult result = dir.runScript(script);
            QVERIFY2(result.exitCode == 1 || result.exitCode == 2, result.err.constData());
            QVERIFY2(result.err.contains(quoted.toUtf8()), result.err.constData());
            for (const char c : result.err)
                QVERIFY2((uchar(c) >= 0x20 && c != 0x7f) || c == '\n',
                         result.err.toHex().constData());
        }
    }

    void noRawControlCharacters_data()
    {
        QTest::addColumn<QString>("args"); // after the program, as sh reads them
        QTest::addColumn<bool>("exists");  // a file of that name is there
        QTest::addColumn<QByteArray>("quoted");
        const QString esc = QStringLiteral("\"$(printf '\\033[2J')\"");
        const QByteArray shown = "$'\\e[2J'";
        QTest::newRow("unknown command") << esc << false << shown;
        QTest::newRow("extra argument") << "decrypt plain b " + esc << false << shown;
        QTest::newRow("key length") << "encrypt plain b --key-length " + esc << false << shown;
        QTest::newRow("unknown option")
            << "encrypt plain b --" + esc << false << QByteArray("$'--\\e[2J'");
        QTest::newRow("no record") << "encrypt plain b --record " + esc << false << shown;
        QTest::newRow("password file")
            << "encrypt plain b --password-file " + esc << false << shown;
        QTest::newRow("key file") << "decrypt plain b --password-file pw --key-file " + esc << false
                                  << shown;
        QTest::newRow("output folder missing")
            << "encrypt plain " + esc + "/b --password-file pw --key-out k" << false << shown;
        QTest::newRow("output exists")
            << "encrypt plain " + esc + " --password-file pw --key-out k" << true << shown;
    }
    void noRawControlCharacters()
    {
        QFETCH(QString, args);
        QFETCH(bool, exists);
        QFETCH(QByteArray, quoted);
        CliDir dir;
        writeFile(dir.path("plain"), "bytes");
        if (exists)
            writeFile(dir.path("\033[2J"), "exists");
        const CliResult result =
            dir.runScript(QStringLiteral("exec setsid -w \"$0\" %1 </dev/null").arg(args));
        QVERIFY(result.exitCode != 0);
        QVERIFY(!result.err.isEmpty());
        QVERIFY2(!result.err.contains('\033'), result.err.constData());
        QVERIFY2(result.err.contains(quoted), result.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliMessages)
#include "test_cli_messages.moc"
