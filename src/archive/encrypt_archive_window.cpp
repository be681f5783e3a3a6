#include "archive/encrypt_archive_window.h"
#include "ui_encrypt_archive_window.h"

TForm10::TForm10(QWidget* parent)
    : VexlockWindow(Opening::Modal, parent), ui(std::make_unique<Ui::TForm10>())
{
    ui->setupUi(this);
    applyCommonLook();
    connect(ui->Button2, &QPushButton::clicked, this, &TForm10::goBack);
}

TForm10::~TForm10() = default;
