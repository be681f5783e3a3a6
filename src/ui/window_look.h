#pragma once

#include <QString>

class QIcon;
class QImage;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace Vexlock {

// The look all seven windows share, the main menu's included.

// Widens and heightens labels that their text would overflow, keeping their places.
void fitLabelsToText(QWidget* window);

// Fits the captions of the window's buttons into their places, which stay as drawn: a button
// keeps the desktop's font where its caption fits, and otherwise takes the largest size of that
// family at which it does.
void fitButtonsToText(QWidget* window);

// The same for the text an edit shows now (the status field): the desktop's font where the
// text fits, else the largest size at which it fits down to 9 px (three quarters of the 12 px
// the layouts were drawn for); a text that fits at none keeps the desktop's font, and the edit
// shows it from its start.
void fitEditFontToText(QLineEdit* edit);

// How many pixels wider the edit must be to show its whole text without scrolling it; 0 when it
// shows it already.
int widthMissingForText(const QLineEdit* edit);

// Gives the window's controls Qt's light colours whatever the desktop's palette: dark text
// on the light picture, light edits and buttons. Dialogs the window opens keep the desktop's.
// Call once setupUi() has made the controls, before any is polished.
void useLightPalette(QWidget* window);

// A PNG picture of the program's own, decoded by the toolkit's built-in reader.
QImage readPicture(const QString& path);
// A glyph for a button: the picture and, for dense screens, its @2x file.
QIcon glyphIcon(const QString& path);

// Draws the background picture at the screen's density.
void useSharpBackground(QLabel* image);

// Makes a top-level window fixed-size with a dialog border and a close box only.
void applyDialogBorder(QWidget* window);

} // namespace Vexlock
