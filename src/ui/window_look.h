#pragma once

class QLabel;
class QLineEdit;
class QWidget;

namespace Vexlock {

// The look all seven windows share, the main menu's included.

// Widens and heightens labels that their text would overflow, keeping their places.
void fitLabelsToText(QWidget* window);

// How many pixels wider the edit must be to show its whole text without scrolling it; 0 when it
// shows it already.
int widthMissingForText(const QLineEdit* edit);

// Gives the window's controls Qt's light colours whatever the desktop's palette: dark text
// on the light picture, light edits and buttons. Dialogs the window opens keep the desktop's.
// Call once setupUi() has made the controls, before any is polished.
void useLightPalette(QWidget* window);

// Draws the background picture at the screen's density.
void useSharpBackground(QLabel* image);

// Makes a top-level window fixed-size with a dialog border and a close box only.
void applyDialogBorder(QWidget* window);

} // namespace Vexlock
