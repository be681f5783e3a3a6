/*
 * Drives the file and archive windows as a user would. Each helper types paths, and for decryption
 * and extraction the fixed StepKey, into a window's edits before clicking a button. status reads
 * back Edit6 of whichever window windowOf assigns to a Step, so a test can perform a step and then
 * check that window's status line.
 */
#include "file_steps.h"

#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"

namespace TestSupport {

QWidget* windowOf(Step step)
{
    switch (step) {
    case Step::EncryptFile:
        return Form7;
    case Step::DecryptFile:
        return Form8;
    case Step::FirstMember:
    case Step::FurtherMember:
        return Form10;
    case Step::Scan:
    case Step::Extraction:
        return Form11;
    }
    // Reached only for a Step value outside the listed cases.
    return nullptr;
}

QString status(Step step)
{
    return edit(windowOf(step), "Edit6")->text();
}

// Sets no key field: only the source and destination paths are typed before Button3.
void encryptFile(const QString& source, const QString& destination)
{
    edit(Form7, "Edit2")->setText(source);
    edit(Form7, "Edit4")->setText(destination);
    button(Form7, "Button3")->click();
}

void decryptFile(const QString& source, const QString& destination)
{
    edit(Form8, "Edit2")->setText(source);
    edit(Form8, "Edit3")->setText(QString::fromLatin1(StepKey));
    edit(Form8, "Edit4")->setText(destination);
    button(Form8, "Button3")->click();
}

void firstMember(const QString& source, const QString& archive)
{
    edit(Form10, "Edit2")->setText(source);
    edit(Form10, "Edit3")->setText(archive);
    button(Form10, "Button3")->click();
}

// BitBtn1 is clicked before the source is typed, and the member is added with Button4 rather than
// the Button3 used for the first one.
void furtherMember(const QString& source)
{
    button(Form10, "BitBtn1")->click();
    edit(Form10, "Edit2")->setText(source);
    button(Form10, "Button4")->click();
}

void scan(const QString& archive)
{
    edit(Form11, "Edit2")->setText(archive);
    button(Form11, "Button3")->click();
}

// Shares Form11 with scan, which typed the archive path; only the output and key are set here.
void extract(const QString& output)
{
    edit(Form11, "Edit5")->setText(output);
    edit(Form11, "Edit7")->setText(QString::fromLatin1(StepKey));
    button(Form11, "Button4")->click();
}

} // namespace TestSupport
