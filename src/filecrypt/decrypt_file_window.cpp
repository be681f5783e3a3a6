#include "filecrypt/decrypt_file_window.h"
#include "ui_decrypt_file_window.h"

TForm8::TForm8(QWidget* parent)
    : VexlockWindow(Opening::Plain, parent), ui(std::make_unique<Ui::TForm8>())
{
    ui->setupUi(this);
    applyCommonLook();
    connect(ui->Button2, &QPushButton::clicked, this, &TForm8::goBack);
}

TForm8::~TForm8() = default;
