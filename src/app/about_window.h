#pragma once

#include "app/vexlock_window.h"

#include <memory>

namespace Ui {
class TForm2;
}

class TForm2 : public Vexlock::VexlockWindow
{
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

private:
    std::unique_ptr<Ui::TForm2> ui;
};
