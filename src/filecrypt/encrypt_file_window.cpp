#include "filecrypt/encrypt_file_window.h"
#include "ui_encrypt_file_window.h"

TForm7::TForm7(QWidget* parent)
    : VexlockWindow(Opening::Plain, parent), ui(std::make_unique<Ui::TForm7>())
{
    ui->setupUi(this);
    applyCommonLook();
    connect(ui->Button2, &QPushButton::clicked, this, &TForm7::goBack);
}

TForm7::~TForm7() = default;
