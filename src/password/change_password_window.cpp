/*
 * Builds the modal TForm9 window from its generated form, applies the common look and sends
 * Button2's clicks to goBack.
 */
#include "password/change_password_window.h"
#include "ui_change_password_window.h"

TForm9::TForm9(QWidget* parent)
    : VexlockWindow(Opening::Modal, parent), ui(std::make_unique<Ui::TForm9>())
{
    ui->setupUi(this);
    applyCommonLook();
    connect(ui->Button2, &QPushButton::clicked, this, &TForm9::goBack);
}

TForm9::~TForm9() = default;
