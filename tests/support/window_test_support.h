#pragma once

// Shared fixtures of the window tests: the windows made for each test, and short ways to
// reach controls by their names.

#include "app/window_registry.h"
#include "test_support.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <functional>

namespace TestSupport {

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

// Runs action inside a running step's pump once the file at path holds at least size bytes:
// it looks again at every pump, whatever the time between them.
inline void onceGrown(const QString& path, qint64 size, const std::function<void()>& action)
{
    QMetaObject::invokeMethod(
        qApp,
        [path, size, action] {
            if (QFileInfo(path).size() >= size)
                action();
            else
                onceGrown(path, size, action);
        },
        Qt::QueuedConnection);
}

// Drags data onto the field and drops it there, as a file manager would; returns whether the
// field took the drag.
bool dropOn(QLineEdit* field, QMimeData* data);
// The same with one local file.
bool dropFileOn(QLineEdit* field, const QString& path);

// Whether the field shows its whole text. QLineEdit places its text as it draws: with the cursor
// at the end, a text wider than the field is scrolled, and then the end stands nearer its start
// than the text's width.
bool showsWholeText(QLineEdit* field);

// The base of the window tests: every test function starts with the program's windows made
// anew and the menu on the screen, and ends with them destroyed and the key generator real.
class WindowTest : public QObject
{
    Q_OBJECT

protected slots:
    void init();
    void cleanup();
};

} // namespace TestSupport
