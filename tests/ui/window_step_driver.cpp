// Runs window steps one after another on the offscreen platform, in the current folder, and
// prints one line of JSON after each: what the window then shows. A test runs it under strace
// and fails the system calls of the steps from outside.
//
//   window_step_driver STEP [ARGUMENT...] [STEP [ARGUMENT...]]...
//
//   gate WINDOW          the password gate of encrypt-file, decrypt-file, encrypt-archive or
//                        decrypt-archive, with the default password
//   encrypt-file SOURCE DESTINATION     decrypt-file SOURCE DESTINATION (under the steps' key)
//   archive-start SOURCE ARCHIVE        archive-add SOURCE        archive-finish
//   scan ARCHIVE                        extract OUTPUT (the next member, under the steps' key)
//   password-ok OLD                     password-apply NEW
//
// Keys are drawn as the steps' key and its repetitions, so what one step encrypts the next
// decrypts. Temporary files are named .vexlock-000001, .vexlock-000002 and so on, so that a
// tracer can be given their names. The steps stop after one that fails.

#include "app/change_password_window.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "file_steps.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "io/process_setup.h"
#include "ui/error_report.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>

// Takes the place of the C library's: mkostemp draws the name at random, which strace -P cannot
// be given. The program links its core statically, so its own calls come here.
extern "C" int mkostemp(char* pattern, int flags)
{
    static unsigned s_drawn = 0;
    const size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    for (;;) {
        char digits[12];
        std::snprintf(digits, sizeof digits, "%06u", ++s_drawn % 1000000u);
        std::memcpy(pattern + length - 6, digits, 6);
        const int fd = ::open(pattern, O_RDWR | O_CREAT | O_EXCL | flags, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
}

using namespace TestSupport;

namespace {

struct Step
{
    int arguments;
    std::function<QWidget*(const QStringList&)> run;
};

QStringList s_reports;

QWidget* gateOf(const QString& window)
{
    const std::map<QString, QWidget*> windows = {{"encrypt-file", Form7},
                                                 {"decrypt-file", Form8},
                                                 {"encrypt-archive", Form10},
                                                 {"decrypt-archive", Form11}};
    const auto found = windows.find(window);
    if (found == windows.end())
        return nullptr;
    QWidget* w = found->second;
    // Shown as a user shows it, without a modal run: the steps are clicked from here.
    w->show();
    unlock(w);
    return w;
}

const std::map<QString, Step>& steps()
{
    static const std::map<QString, Step> table = {
        {"gate", {1, [](const QStringList& a) { return gateOf(a[0]); }}},
        {"encrypt-file",
         {2,
          [](const QStringList& a) {
              encryptFile(a[0], a[1]);
              return Form7;
          }}},
        {"decrypt-file",
         {2,
          [](const QStringList& a) {
              decryptFile(a[0], a[1]);
              return Form8;
          }}},
        {"archive-start",
         {2,
          [](const QStringList& a) {
              firstMember(a[0], a[1]);
              return Form10;
          }}},
        {"archive-add",
         {1,
          [](const QStringList& a) {
              furtherMember(a[0]);
              return Form10;
          }}},
        {"archive-finish",
         {0,
          [](const QStringList&) {
              button(Form10, "BitBtn4")->click();
              return Form10;
          }}},
        {"scan",
         {1,
          [](const QStringList& a) {
              scan(a[0]);
              return Form11;
          }}},
        {"extract",
         {1,
          [](const QStringList& a) {
              extract(a[0]);
              return Form11;
          }}},
        {"password-ok",
         {1,
          [](const QStringList& a) {
              Form9->show();
              edit(Form9, "Edit1")->setText(a[0]);
              button(Form9, "Button1")->click();
              return Form9;
          }}},
        {"password-apply",
         {1,
          [](const QStringList& a) {
              edit(Form9, "Edit1")->setText(a[0]);
              button(Form9, "Button3")->click();
              return Form9;
          }}},
    };
    return table;
}

// The window's own controls on the screen, by name.
QJsonArray shownControls(QWidget* window)
{
    static const QRegularExpression control(QStringLiteral("^(Label|Edit|Button|BitBtn)\\d+$"));
    QStringList names;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (control.match(w->objectName()).hasMatch() && !w->isHidden())
            names << w->objectName();
    names.sort();
    return QJsonArray::fromStringList(names);
}

QString textOf(QWidget* window, const char* name)
{
    auto* field = window->findChild<QLineEdit*>(QString::fromLatin1(name));
    return field ? field->text() : QString();
}

// Whether the step ended in a failure the window shows: later steps are not tried.
bool failed(QWidget* window, const QJsonObject& line)
{
    const QString error = QStringLiteral("Ошибка");
    return line["status"].toString() == error || line["gate"].toString() == error ||
           !line["report"].toString().isEmpty() ||
           (line["step"].toString() == "gate" && !shown(window, "Edit6"));
}

} // namespace

int main(int argc, char** argv)
{
    Vexlock::prepareProcess();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    Vexlock::setKeyGeneratorForTesting([](int length) {
        QByteArray key;
        while (key.size() < length)
            key += StepKey;
        return key.left(length);
    });
    Vexlock::ErrorReport::setHandlerForTesting(
        [](const QString& message) { s_reports << message; });
    Vexlock::createWindows();

    for (qsizetype i = 0; i < args.size();) {
        const QString name = args[i];
        const auto found = steps().find(name);
        if (found == steps().end() || i + found->second.arguments >= args.size() + 1) {
            std::fprintf(stderr, "window_step_driver: bad step %s\n", qPrintable(name));
            return 2;
        }
        const QStringList stepArgs = args.mid(i + 1, found->second.arguments);
        i += 1 + found->second.arguments;
        s_reports.clear();
        QWidget* window = found->second.run(stepArgs);
        if (!window) {
            std::fprintf(stderr, "window_step_driver: no window %s\n",
                         qPrintable(stepArgs.join(' ')));
            return 2;
        }
        QJsonObject line{{"step", name},
                         {"status", textOf(window, "Edit6")},
                         {"shown", shownControls(window)},
                         {"report", s_reports.join('\n')}};
        if (name == "gate")
            line["gate"] = textOf(window, "Edit1");
        if (window == Form7 && shown(Form7, "Edit5"))
            line["key"] = textOf(Form7, "Edit5");
        if (window == Form10 && shown(Form10, "Label8"))
            line["key"] = textOf(Form10, "Edit2");
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        if (failed(window, line))
            break;
    }
    Vexlock::destroyWindows();
    return 0;
}
