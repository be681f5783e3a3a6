/*
 * Declares TForm9, a modal Vexlock window that owns its generated form through ui.
 */
#pragma once

#include "app/vexlock_window.h"

#include <memory>

namespace Ui {
class TForm9;
}

class TForm9 : public Vexlock::VexlockWindow
{
    Q_OBJECT

public:
    explicit TForm9(QWidget* parent = nullptr);
    ~TForm9() override;

private:
    std::unique_ptr<Ui::TForm9> ui;
};
