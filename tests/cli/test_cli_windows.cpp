// What the windows write, vexlock-cli reads, and the other way round: the real encrypt and
// decrypt windows, file and archive, against the built command-line program.

#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "cli_test_support.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "window_test_support.h"

#include <QTest>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QList<QByteArray> Members = {randomBytes(90'000, 21), QByteArray(), randomBytes(777, 22)};
const QStringList MemberNames = {QString::fromUtf8("первый.bin"), QString::fromUtf8("пустой"),
                                 QString::fromUtf8("третий.txt")};

QString status(QWidget* window)
{
    return edit(window, "Edit6")->text();
}

} // namespace

class TestCliWindows : public WindowTest
{
    Q_OBJECT

private slots:
    void fileFromTheWindowOpensWithTheCli()
    {
        CliDir dir;
        WorkDir windowDir; // the windows read md5 in the current folder
        const QByteArray plain = randomBytes(300'000, 23);
        const QString source = dir.path(QString::fromUtf8("документ.odt"));
        writeFile(source, plain);

        openUnlocked(Form7);
        edit(Form7, "Edit2")->setText(source);
        edit(Form7, "Edit4")->setText(dir.path("from-window.vx"));
        button(Form7, "Button3")->click();
        QCOMPARE(status(Form7), QStringLiteral("Успешно"));
        writeFile(dir.path("key"), edit(Form7, "Edit5")->text().toLatin1() + "\n");

        CLI_EXPECT(dir.runUnlocked({"decrypt", "from-window.vx", "restored", "--key-file", "key"}),
                   0);
        QCOMPARE(readFile(dir.path("restored")), plain);
    }

    void fileFromTheCliOpensInTheWindow()
    {
        CliDir dir;
        WorkDir windowDir;
        const QByteArray plain = randomBytes(300'000, 24);
        writeFile(dir.path("plain"), plain);
        const CliResult encrypted =
            dir.runUnlocked({"encrypt", "plain", "from-cli.vx", "--key-length", "12"});
        CLI_EXPECT(encrypted, 0);

        openUnlocked(Form8);
        edit(Form8, "Edit2")->setText(dir.path("from-cli.vx"));
        edit(Form8, "Edit3")->setText(QString::fromLatin1(encrypted.out.trimmed()));
        edit(Form8, "Edit4")->setText(dir.path(QString::fromUtf8("восстановлен")));
        button(Form8, "Button3")->click();
        QCOMPARE(status(Form8), QStringLiteral("Успешно"));
        QCOMPARE(readFile(dir.path(QString::fromUtf8("восстановлен"))), plain);
    }

    void archiveFromTheWindowOpensWithTheCli()
    {
        CliDir dir;
        WorkDir windowDir;
        for (qsizetype i = 0; i < Members.size(); ++i)
            writeFile(dir.path(MemberNames[i]), Members[i]);

        openUnlocked(Form10);
        edit(Form10, "Edit2")->setText(dir.path(MemberNames[0]));
        edit(Form10, "Edit3")->setText(dir.path("from-window.vxa"));
        button(Form10, "Button3")->click();
        QCOMPARE(status(Form10), QStringLiteral("Успешно"));
        for (qsizetype i = 1; i < Members.size(); ++i) {
            button(Form10, "BitBtn1")->click();
            edit(Form10, "Edit2")->setText(dir.path(MemberNames[i]));
            button(Form10, "Button4")->click();
            QCOMPARE(status(Form10), QStringLiteral("Успешно"));
        }
        button(Form10, "BitBtn4")->click();
        writeFile(dir.path("key"), edit(Form10, "Edit2")->text().toLatin1() + "\n");

        const CliResult listed = dir.runUnlocked({"list", "from-window.vxa"});
        CLI_EXPECT(listed, 0);
        QCOMPARE(listed.out, QByteArray("3\n1\t90000\n2\t0\n3\t777\n"));
        CLI_EXPECT(dir.runUnlocked(
                       {"unpack", "from-window.vxa", "--key-file", "key", "--output-dir", "out"}),
                   0);
        for (qsizetype i = 0; i < Members.size(); ++i)
            QCOMPARE(readFile(dir.path(QStringLiteral("out/%1").arg(i + 1))), Members[i]);
    }

    void archiveFromTheCliOpensInTheWindow()
    {
        CliDir dir;
        WorkDir windowDir;
        for (qsizetype i = 0; i < Members.size(); ++i)
            writeFile(dir.path(MemberNames[i]), Members[i]);
        const CliResult packed = dir.runUnlocked(QStringList{"pack", "from-cli.vxa"} + MemberNames);
        CLI_EXPECT(packed, 0);

        openUnlocked(Form11);
        edit(Form11, "Edit2")->setText(dir.path("from-cli.vxa"));
        button(Form11, "Button3")->click();
        QCOMPARE(status(Form11), QStringLiteral("Ожидание ответа"));
        edit(Form11, "Edit7")->setText(QString::fromLatin1(packed.out.trimmed()));
        for (qsizetype i = 0; i < Members.size(); ++i) {
            QCOMPARE(edit(Form11, "Edit4")->text(), QString::number(i + 1));
            edit(Form11, "Edit5")->setText(dir.path(QStringLiteral("member%1").arg(i + 1)));
            button(Form11, "Button4")->click();
        }
        QCOMPARE(status(Form11), QStringLiteral("Успешно"));
        for (qsizetype i = 0; i < Members.size(); ++i)
            QCOMPARE(readFile(dir.path(QStringLiteral("member%1").arg(i + 1))), Members[i]);
    }
};

QTEST_MAIN(TestCliWindows)
#include "test_cli_windows.moc"
