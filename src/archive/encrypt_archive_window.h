#pragma once

#include "app/vexlock_window.h"

#include <memory>

namespace Ui {
class TForm10;
}

class TForm10 : public Vexlock::VexlockWindow
{
    Q_OBJECT

public:
    explicit TForm10(QWidget* parent = nullptr);
    ~TForm10() override;

private:
    std::unique_ptr<Ui::TForm10> ui;
};
