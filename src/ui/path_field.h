#pragma once

#include <QString>

#include <functional>
#include <optional>

class QFileDialog;
class QLineEdit;
class QWidget;

namespace Vexlock {

// A browse button's own file-open dialog: Qt's dialog, no filter, title, directory or
// suffix of its own, detail view, resizable; the file need not exist. It lives as long as
// its window and remembers the last chosen name.
QFileDialog* createOpenDialog(QWidget* window);

// Runs the dialog; a confirmed choice (a full path) replaces the field's whole text,
// a cancel changes nothing. A name that is not valid UTF-8 cannot be kept as text without
// naming another file: it is refused with a message and the field keeps its text.
void browse(QFileDialog* dialog, QLineEdit* field);

// Tests answer the next browse() without a dialog: a file name confirms, nullopt cancels.
void setNextBrowseAnswerForTesting(std::optional<QString> fileName);

// The path-equality guard: a step may run only when its two path texts differ, compared
// character for character.
inline bool pathTextsDiffer(const QString& source, const QString& destination)
{
    return source != destination;
}

// A local file dropped from a file manager replaces the field's text, as a browse would, while
// accepting() holds (always when it is empty); a name that is not valid UTF-8 is refused. A file
// URL's host "localhost" or this machine's name is left out of the name; another host's file, or
// a URL that does not name a whole absolute name (relative, cut by '#' or '?', an encoded '/'),
// like any other drop, is left to the line edit, which inserts a text and refuses the rest.
void acceptFileDrops(QLineEdit* field, std::function<bool()> accepting = {});

} // namespace Vexlock
