#include "archive/decrypt_archive_window.h"
#include "ui_decrypt_archive_window.h"

TForm11::TForm11(QWidget* parent)
    : VexlockWindow(Opening::Modal, parent), ui(std::make_unique<Ui::TForm11>())
{
    ui->setupUi(this);
    applyCommonLook();
    connect(ui->Button2, &QPushButton::clicked, this, &TForm11::goBack);
}

TForm11::~TForm11() = default;
