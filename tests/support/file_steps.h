#pragma once

// The byte steps of the four windows that work on files, for the tables that hold every step
// to one rule: which window runs a step, and each step run through its window's controls as a
// user runs it. The windows are those of WindowTest; the step's window must be unlocked.

#include "window_test_support.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QWidget>

namespace TestSupport {

enum class Step
{
    EncryptFile,
    DecryptFile,
    FirstMember,   // creates the archive
    FurtherMember, // adds to the archive held open
    Scan,
    Extraction, // the next member, once the archive is scanned
};

// The key the drivers type to decrypt and to extract; test archives are made under it.
inline const QByteArray StepKey = QByteArrayLiteral("418207");

// Every byte value over and over, the same for the same size and seed.
inline QByteArray mixedBytes(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed + i / 251) & 0xFF);
    return bytes;
}

QWidget* windowOf(Step step);
// The text of the status field of the step's window.
QString status(Step step);

void encryptFile(const QString& source, const QString& destination);
void decryptFile(const QString& source, const QString& destination);
void firstMember(const QString& source, const QString& archive);
// "Add another file" first.
void furtherMember(const QString& source);
void scan(const QString& archive);
// The next member into output.
void extract(const QString& output);

} // namespace TestSupport

Q_DECLARE_METATYPE(TestSupport::Step)
