#pragma once

// Shared fixtures of the window tests: a working directory of their own with the record
// of the default password, and short ways to reach controls by their names.

#include "app/windows.h"
#include "build_config.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>

namespace TestSupport {

// The password whose record the build ships, the one the gates name.
inline const QString DefaultPassword = QStringLiteral(VEXLOCK_DEFAULT_PASSWORD);

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A temporary folder made the current directory for the test's life, holding md5.
class WorkDir
{
public:
    explicit WorkDir(bool withRecord = true) : m_previous(QDir::currentPath())
    {
        if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()))
            qFatal("cannot enter a temporary folder");
        if (withRecord)
            writeFile(path("md5"), recordOf(DefaultPassword));
    }
    ~WorkDir() { QDir::setCurrent(m_previous); }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    QString path(const QString& name = {}) const
    {
        return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
    }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

template <typename T = QWidget> T* child(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no %s", qPrintable(window->objectName()), name);
    return found;
}

inline QLineEdit* edit(QWidget* window, const char* name)
{
    return child<QLineEdit>(window, name);
}

inline QPushButton* button(QWidget* window, const char* name)
{
    return child<QPushButton>(window, name);
}

// Shown as it would be on the screen: the window itself may be hidden meanwhile (Back).
inline bool shown(QWidget* window, const char* name)
{
    return !child(window, name)->isHidden();
}

// Types the password into the gate and presses "Ok".
inline void unlock(QWidget* window, const QString& password = DefaultPassword)
{
    edit(window, "Edit1")->setText(password);
    button(window, "Button1")->click();
}

// Shows a window plainly and unlocks it with the default password.
template <typename Window> void openUnlocked(Window* window)
{
    window->showPlainly();
    unlock(window);
    QVERIFY(shown(window, "Edit6"));
}

// Opens a modal window from the menu and runs body while its modal run is going on;
// returns when the window has closed again (body should end with Back).
inline void whileModal(QPushButton* menuButton, const std::function<void()>& body)
{
    QMetaObject::invokeMethod(
        menuButton, [body] { body(); }, Qt::QueuedConnection);
    menuButton->click();
}

// Files the process holds open under folder (and /dev/full, the tests' full disk), to show
// that a step closed every file it opened. Qt opens descriptors of its own lazily (fonts,
// caches, file-system watchers), so only files of the test's own count.
inline QStringList testFilesHeld(const QString& folder = QDir::tempPath())
{
    QStringList held;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(folder) || target == QLatin1String("/dev/full"))
            held << target;
    }
    held.sort();
    return held;
}

inline int openDescriptors()
{
    return int(testFilesHeld().size());
}

} // namespace TestSupport
