/*
 * Checks that CoreErrorText turns file errors and password-record errors into the expected Russian
 * or English sentence. fileErrors_data builds rows of an error, a language and the exact expected
 * text. For each row, fileErrors quotes the error's name with CoreErrorText::quoted, unless the
 * name is empty, and compares the result of describe. recordErrors passes the shown name
 * ready-made. otherReasonsAreTheSystems checks that an errno the code has no words for falls back
 * to strerror.
 */
#include "io/file_error.h"
#include "password/password_record.h"
#include "wording/core_error_text.h"

#include <QTest>

#include <cerrno>
#include <cstring>

using namespace Vexlock;

// QTest::addColumn and QFETCH need FileError and Language registered as metatypes, or the data
// columns will not compile.
Q_DECLARE_METATYPE(Vexlock::FileError)
Q_DECLARE_METATYPE(Vexlock::Language)

class TestCoreErrorText : public QObject
{
    Q_OBJECT

private slots:
    // The Russian texts are the windows' own, word for word; the English ones the command
    // line's. Each is one sentence with the file's name and the reason in it.
    void fileErrors_data()
    {
        QTest::addColumn<FileError>("error");
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("text");
        // The same ENOENT error feeds both of the next rows, so the two rows differ only in
        // language.
        const FileError missing = FileError::system(FileOperation::OpenForReading, "a.txt", ENOENT);
        QTest::newRow("missing, Russian")
            << missing << Language::Russian
            << QString::fromUtf8(
                   "Не удалось открыть для чтения «a.txt»: нет такого файла или папки");
        QTest::newRow("missing, English")
            << missing << Language::English
            << QString("cannot open 'a.txt' for reading: no such file or folder");
        QTest::newRow("same as the source")
            << FileError(FileOperation::Create, FileProblem::SameAsSource, "b") << Language::Russian
            << QString::fromUtf8("Не удалось создать «b»: это тот же файл, что и исходный");
        // This error has no name, so fileErrors passes an empty shown string, and the expected
        // sentence has no quoted part.
        QTest::newRow("no name") << FileError(FileOperation::Write, FileProblem::InUse)
                                 << Language::Russian
                                 << QString::fromUtf8("Ошибка записи: файл сейчас открыт");
        QTest::newRow("closed")
            << FileError(FileOperation::Close, FileProblem::Closed) << Language::Russian
            << QString::fromUtf8("Ошибка закрытия файла: файл закрыт после предыдущей ошибки");
        QTest::newRow("ended early")
            << FileError(FileOperation::Wait, FileProblem::EndedEarly, "p") << Language::Russian
            << QString::fromUtf8("Ошибка ожидания файла «p»: файл кончился раньше, чем ожидалось");
        const FileError replaced(FileOperation::Replace, FileProblem::BeingWrittenElsewhere, "c");
        QTest::newRow("replacing a file another program writes, Russian")
            << replaced << Language::Russian
            << QString::fromUtf8(
                   "Не удалось заменить «c»: файл сейчас записывает другая программа Vexlock");
        QTest::newRow("replacing a file another program writes, English")
            << replaced << Language::English
            << QString("cannot replace 'c': the file is being written by another Vexlock program");
        QTest::newRow("emptying a file another program has open")
            << FileError(FileOperation::Create, FileProblem::OpenElsewhere, "d")
            << Language::Russian
            << QString::fromUtf8(
                   "Не удалось создать «d»: файл сейчас открыт в другой программе Vexlock");
        QTest::newRow("cut short, English")
            << FileError(FileOperation::Read, FileProblem::CutShort, "e") << Language::English
            << QString("error reading 'e': the file became shorter while it was read");
        // The name holds a NUL character between x and y, and the expected English text holds it
        // as a backslash followed by 0 inside the quotes.
        QTest::newRow("a NUL in the name")
            << FileError::system(FileOperation::Read, QString("x") + QChar(0) + "y", EIO)
            << Language::English << QString("error reading 'x\\0y': input/output error");
    }
    void fileErrors()
    {
        QFETCH(FileError, error);
        QFETCH(Language, language);
        QFETCH(QString, text);
        // The quoting depends on the row's language: "a.txt" becomes «a.txt» in Russian and
        // 'a.txt' in English, as the rows expect.
        const QString shown =
            error.name().isEmpty() ? QString() : CoreErrorText::quoted(error.name(), language);
        QCOMPARE(CoreErrorText::describe(error, shown, language), text);
    }

    void recordErrors()
    {
        // The record is named once, with what it is.
        const PasswordRecordError unread(
            FileError::system(FileOperation::OpenForReading, "md5", EACCES));
        // describe is given the shown name as is: a bare md5 for Russian and an already quoted
        // 'md5' for English, and the expected texts keep each form unchanged.
        QCOMPARE(CoreErrorText::describe(unread, "md5", Language::Russian),
                 QString::fromUtf8("Не удалось прочитать запись пароля md5: доступ запрещён"));
        QCOMPARE(CoreErrorText::describe(unread, "'md5'", Language::English),
                 QString("cannot read the password record 'md5': permission denied"));
        // This record error is built from a step, a name and an errno, not from a FileError.
        const PasswordRecordError mode(PasswordRecordError::Step::KeepMode, "md5", EPERM);
        QCOMPARE(CoreErrorText::describe(mode, "'md5'", Language::English),
                 QString("cannot keep the permissions of the password record 'md5': permission "
                         "denied"));
    }

    // Reasons the program has no words for are the system's.
    void otherReasonsAreTheSystems()
    {
        // Even with Russian asked for, ETXTBSY yields the system's strerror text, decoded with the
        // local 8-bit codec.
        QCOMPARE(CoreErrorText::reason(ETXTBSY, Language::Russian),
                 QString::fromLocal8Bit(std::strerror(ETXTBSY)));
    }
};

// Runs the test under a QCoreApplication without widgets; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestCoreErrorText)
#include "test_core_error_text.moc"
