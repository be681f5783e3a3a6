#include "app/window_registry.h"

#include "app/about_window.h"
#include "app/bundled_font.h"
#include "app/change_password_window.h"
#include "app/main_menu_window.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "ui/task_window.h"

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;
TForm7* Form7 = nullptr;
TForm8* Form8 = nullptr;
TForm9* Form9 = nullptr;
TForm10* Form10 = nullptr;
TForm11* Form11 = nullptr;

namespace Vexlock {

void createWindows()
{
    createMainMenu();
    createTaskWindows();
}

void createMainMenu()
{
    if (Form1)
        return;
    Form1 = new TForm1;
    setMainMenu(Form1);
}

void createTaskWindows()
{
    if (Form2)
        return;
    // Before the windows whose style sheets ask for "Ubuntu"; the menu uses no such font, so
    // its first drawing does not wait for the font to load.
    registerBundledFont();
    Form2 = new TForm2;
    Form7 = new TForm7;
    Form8 = new TForm8;
    Form9 = new TForm9;
    Form10 = new TForm10;
    Form11 = new TForm11;
}

void destroyWindows()
{
    delete Form11;
    delete Form10;
    delete Form9;
    delete Form8;
    delete Form7;
    delete Form2;
    delete Form1;
    Form1 = nullptr;
    setMainMenu(nullptr);
    Form2 = nullptr;
    Form7 = nullptr;
    Form8 = nullptr;
    Form9 = nullptr;
    Form10 = nullptr;
    Form11 = nullptr;
}

} // namespace Vexlock
