#pragma once

#include "app/vexlock_window.h"

#include <memory>

namespace Ui {
class TForm8;
}

class TForm8 : public Vexlock::VexlockWindow
{
    Q_OBJECT

public:
    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

private:
    std::unique_ptr<Ui::TForm8> ui;
};
