#pragma once

#include "ui/task_window.h"

#include <memory>

namespace Ui {
class TForm2;
}

// "О программе": the program's name, what changed in this version and a contact line.
// It reads nothing and changes nothing; "Назад" returns to the menu.
class TForm2 : public Vexlock::TaskWindow
{
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

private:
    void sizeListLines();

    std::unique_ptr<Ui::TForm2> ui;
};
