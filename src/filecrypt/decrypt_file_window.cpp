#include "filecrypt/decrypt_file_window.h"
#include "ui_decrypt_file_window.h"

#include "io/byte_file.h"
#include "io/event_pump.h"
#include "ui/path_field.h"
#include "cipher/digit_key.h"
#include "cipher/stream_transform.h"

using namespace Vexlock;

TForm8::TForm8(QWidget* parent)
    : VexlockWindow(Opening::Plain, parent), ui(std::make_unique<Ui::TForm8>()),
      m_gate(this, PasswordGate::FailureTarget::PasswordField,
             {QStringLiteral("Label6"), QStringLiteral("Edit2"), QStringLiteral("BitBtn2"),
              QStringLiteral("Label5"), QStringLiteral("Edit3"), QStringLiteral("Label4"),
              QStringLiteral("Edit4"), QStringLiteral("BitBtn1"), QStringLiteral("Button3"),
              QStringLiteral("Label7"), QStringLiteral("Edit6")})
{
    ui->setupUi(this);
    applyCommonLook();
    OpenDialog1 = createOpenDialog(this);
    OpenDialog2 = createOpenDialog(this);
    acceptFileDrops(ui->Edit2);
    acceptFileDrops(ui->Edit4);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm8::Button1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TForm8::BitBtn2Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TForm8::BitBtn1Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm8::Button3Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm8::Button2Click);
}

TForm8::~TForm8() = default;

void TForm8::Button1Click()
{
    m_gate.check();
}

void TForm8::BitBtn2Click()
{
    browse(OpenDialog1, ui->Edit2);
}

void TForm8::BitBtn1Click()
{
    browse(OpenDialog2, ui->Edit4);
}

void TForm8::Button3Click()
{
    const QString source = ui->Edit2->text();
    const QString destination = ui->Edit4->text();
    if (!pathTextsDiffer(source, destination))
        return;

    runStep([&] {
        // Opened while "Расшифровать" still shows, so a wrong path can be corrected and the
        // step tried again. The source is open before the destination is created, and the
        // destination is checked against the source path: a run never empties its source.
        ByteFile F = ByteFile::openForReading(source);
        ByteFile DZ = ByteFile::createForWriting(destination, source);

        I = 1;
        setStatus(Status::Running);
        ui->Button3->hide();

        // The key field stays editable: an edit applies from the next byte not yet decoded.
        EventPump pump;
        I += transformStream(
            F, DZ, Direction::Decode, [this] { return ui->Edit3->text().toUtf8(); }, pump);

        setStatus(Status::Success);
        F.close();
        DZ.close();
        ui->Button3->show();
    });
}

void TForm8::Button2Click()
{
    goBack();
}
