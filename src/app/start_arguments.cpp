#include "app/start_arguments.h"

#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "wording/core_error_text.h"
#include "wording/terminal_text.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace Vexlock {

namespace {

StartWindow windowFor(const QString& path)
{
    // Case as the desktop's name patterns take it: "REPORT.VX" is an encrypted file there too.
    if (path.endsWith(QLatin1String(".vxa"), Qt::CaseInsensitive))
        return StartWindow::DecryptArchive;
    if (path.endsWith(QLatin1String(".vx"), Qt::CaseInsensitive))
        return StartWindow::DecryptFile;
    return StartWindow::EncryptFile;
}

// The name made absolute against the current folder. Only "." and empty parts go: ".." stays,
// for after a symbolic link it leads elsewhere than the folder written before it.
QString absoluteName(const QString& path)
{
    const QString absolute =
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// The file a name opens, or why it opens none.
std::optional<StartFile> fileNamed(const QByteArray& name, QString* why)
{
    // Text that does not encode back to the same bytes names another file, or none.
    const QString path = QFile::decodeName(name);
    if (QFile::encodeName(path) != name) {
        *why = QStringLiteral("the name is not valid UTF-8");
        return std::nullopt;
    }
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0) {
        *why = CoreErrorText::reason(errno, Language::English);
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) {
        *why = QStringLiteral("it is a folder");
        return std::nullopt;
    }
    // The current folder's name may be unreadable (deeper than PATH_MAX), may not read as
    // UTF-8, or may make the whole too long to open: the absolute name must still lead here.
    const QString absolute = absoluteName(path);
    struct stat again = {};
    if (::stat(QFile::encodeName(absolute).constData(), &again) != 0 ||
        again.st_dev != status.st_dev || again.st_ino != status.st_ino) {
        *why = QStringLiteral("its absolute name does not lead to it");
        return std::nullopt;
    }
    return StartFile{windowFor(path), absolute};
}

FileWindow* fileWindow(StartWindow window)
{
    switch (window) {
    case StartWindow::EncryptFile:
        return Form7;
    case StartWindow::DecryptFile:
        return Form8;
    case StartWindow::DecryptArchive:
        return Form11;
    }
    return nullptr;
}

} // namespace

CommandLine::CommandLine(int argc, char** argv)
{
    int i = 0;
    for (; i < argc && (i == 0 || std::strcmp(argv[i], "--") != 0); ++i)
        m_toolkitArgv.push_back(argv[i]);
    for (; i < argc; ++i)
        m_afterSeparator << QByteArray(argv[i]);
    m_toolkitArgc = int(m_toolkitArgv.size());
    m_toolkitArgv.push_back(nullptr);
}

QByteArrayList CommandLine::remaining() const
{
    QByteArrayList arguments;
    for (int i = 1; i < m_toolkitArgc; ++i)
        arguments << QByteArray(m_toolkitArgv[size_t(i)]);
    return arguments + m_afterSeparator;
}

StartRequest readStartArguments(const QByteArrayList& arguments)
{
    StartRequest request;
    QByteArrayList names;
    bool namesOnly = false;
    for (const QByteArray& argument : arguments) {
        if (namesOnly || argument == "-" || !argument.startsWith('-'))
            names << argument;
        else if (argument == "--")
            namesOnly = true;
        else
            request.problems << QStringLiteral("vexlock: unknown option %1 ignored (a file whose "
                                               "name begins with '-' goes after '--')")
                                    .arg(TerminalText::shellQuoted(argument));
    }
    if (names.isEmpty())
        return request;

    QString why;
    request.file = fileNamed(names.first(), &why);
    if (!request.file)
        request.problems << QStringLiteral("vexlock: %1 is not opened: %2")
                                .arg(TerminalText::shellQuoted(names.first()), why);
    if (names.size() > 1) {
        QStringList rest;
        for (qsizetype i = 1; i < names.size(); ++i)
            rest << TerminalText::shellQuoted(names[i]);
        request.problems << QStringLiteral("vexlock: one file opens at a time; not opened: %1")
                                .arg(rest.join(QStringLiteral(", ")));
    }
    return request;
}

void reportStartProblems(const QStringList& problems)
{
    for (const QString& problem : problems)
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
}

void showFirstWindow(const std::optional<StartFile>& file)
{
    if (!file) {
        Form1->show();
        return;
    }
    // Queued, as a click on the menu's button runs inside the event loop: a modal window's
    // run then goes on inside that loop.
    QMetaObject::invokeMethod(
        Form1,
        [file = *file] {
            createTaskWindows();
            fileWindow(file.window)->fillFirstPathField(file.path);
            Form1->openFileWindow(file.window);
        },
        Qt::QueuedConnection);
}

} // namespace Vexlock
