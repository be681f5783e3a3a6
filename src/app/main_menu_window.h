#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TForm1;
}

namespace Vexlock {
enum class StartWindow;
}

// The main menu "Vexlock 2": the hub from which every task window opens.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Centres the menu on its screen; done once, before it is first shown.
    void centreOnScreen();
    // Opens a file window as its button does; a file named at start-up opens its window so.
    void openFileWindow(Vexlock::StartWindow window);

signals:
    // Emitted when the main window closes and the program is about to end.
    void programEnding();

private slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TForm1> ui;
};
