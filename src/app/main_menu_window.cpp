/*
 * Implements the main menu. Each task button first makes the task windows if needed, hides the
 * menu, then opens one window: the file windows are shown plainly, and the others run modally.
 * openFileWindow sends a file named at start-up through the same handlers as the buttons. Closing
 * the menu ends the program.
 */
#include "app/main_menu_window.h"
#include "ui_main_menu_window.h"

#include "app/about_window.h"
#include "app/change_password_window.h"
#include "app/start_arguments.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "ui/task_window.h"
#include "ui/window_look.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
    Vexlock::applyDialogBorder(this);
    Vexlock::useLightPalette(this);
    Vexlock::useSharpBackground(ui->Image1);
    Vexlock::fitButtonsToText(this);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(ui->Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    ui->Button1->setFocus();
    centreOnScreen();
}

TForm1::~TForm1() = default;

void TForm1::centreOnScreen()
{
    QRect frame = frameGeometry();
    // availableGeometry leaves out the space the desktop reserves, so the menu is centred in the
    // usable area of its own screen.
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}

void TForm1::openFileWindow(Vexlock::StartWindow window)
{
    // Each case calls the handler of the matching button, so a start-up file and a click take the
    // same path.
    switch (window) {
    case Vexlock::StartWindow::EncryptFile:
        Button1Click();
        break;
    case Vexlock::StartWindow::DecryptFile:
        Button2Click();
        break;
    case Vexlock::StartWindow::DecryptArchive:
        Button7Click();
        break;
    }
}

void TForm1::Button1Click()
{
    // Makes sure Form7 exists before it is used; the same call comes first in every task handler
    // below.
    Vexlock::createTaskWindows();
    hide();
    // The file windows are shown plainly, while the archive, password and about windows use
    // runModally.
    Form7->showPlainly();
}

void TForm1::Button2Click()
{
    Vexlock::createTaskWindows();
    hide();
    Form8->showPlainly();
}

void TForm1::Button6Click()
{
    Vexlock::createTaskWindows();
    hide();
    Form10->runModally();
}

void TForm1::Button7Click()
{
    Vexlock::createTaskWindows();
    hide();
    Form11->runModally();
}

void TForm1::Button5Click()
{
    Vexlock::createTaskWindows();
    hide();
    Form9->runModally();
}

void TForm1::Button3Click()
{
    Vexlock::createTaskWindows();
    hide();
    Form2->runModally();
}

void TForm1::Button4Click()
{
    // close() goes through closeEvent below, which ends the program.
    close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the menu ends the program at once. A step still running stops at its next
    // pump, and its files are closed as it unwinds; a modal window whose step ran closes
    // too, or it would refuse the quit below.
    event->accept();
    Vexlock::TaskWindow::prepareProgramEnd();
    emit programEnding();
    // quit() makes app.exec() in runProgram return, and runProgram then destroys the windows.
    QCoreApplication::quit();
}
