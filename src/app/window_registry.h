#pragma once

class TForm1;
class TForm2;
class TForm7;
class TForm8;
class TForm9;
class TForm10;
class TForm11;

// The one instance of each window, created at start-up and destroyed when the program ends.
extern TForm1* Form1;
extern TForm2* Form2;
extern TForm7* Form7;
extern TForm8* Form8;
extern TForm9* Form9;
extern TForm10* Form10;
extern TForm11* Form11;

namespace Vexlock {

// Creates every window once, in the fixed order; the first is the main window.
void createWindows();
// The same in two parts: the main menu, then the others. Each does its part once only.
void createMainMenu();
void createTaskWindows();
void destroyWindows();

} // namespace Vexlock
