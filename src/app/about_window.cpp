#include "app/about_window.h"
#include "ui_about_window.h"

TForm2::TForm2(QWidget* parent)
    : VexlockWindow(Opening::Modal, parent), ui(std::make_unique<Ui::TForm2>())
{
    ui->setupUi(this);
    applyCommonLook();
    connect(ui->Button1, &QPushButton::clicked, this, &TForm2::goBack);
}

TForm2::~TForm2() = default;
