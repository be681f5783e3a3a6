#pragma once

#include "app/vexlock_window.h"

#include <memory>

namespace Ui {
class TForm11;
}

class TForm11 : public Vexlock::VexlockWindow
{
    Q_OBJECT

public:
    explicit TForm11(QWidget* parent = nullptr);
    ~TForm11() override;

private:
    std::unique_ptr<Ui::TForm11> ui;
};
