#include "filecrypt/encrypt_file_window.h"
#include "ui_encrypt_file_window.h"

#include "io/byte_file.h"
#include "io/event_pump.h"
#include "ui/path_field.h"
#include "cipher/digit_key.h"
#include "cipher/stream_transform.h"

using namespace Vexlock;

TForm7::TForm7(QWidget* parent)
    : VexlockWindow(Opening::Plain, parent), ui(std::make_unique<Ui::TForm7>()),
      m_gate(this, PasswordGate::FailureTarget::PasswordField,
             {QStringLiteral("Label4"), QStringLiteral("Edit2"), QStringLiteral("BitBtn1"),
              QStringLiteral("Label5"), QStringLiteral("Edit3"), QStringLiteral("Label6"),
              QStringLiteral("BitBtn2"), QStringLiteral("Edit4"), QStringLiteral("Button3"),
              QStringLiteral("Label7"), QStringLiteral("Edit6")})
{
    ui->setupUi(this);
    applyCommonLook();
    OpenDialog1 = createOpenDialog(this);
    OpenDialog2 = createOpenDialog(this);
    acceptFileDrops(ui->Edit2);
    acceptFileDrops(ui->Edit4);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm7::Button1Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TForm7::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TForm7::BitBtn2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm7::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm7::Button4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm7::Button5Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm7::Button2Click);
}

TForm7::~TForm7() = default;

void TForm7::Button1Click()
{
    m_gate.check();
}

void TForm7::BitBtn1Click()
{
    browse(OpenDialog1, ui->Edit2);
}

void TForm7::BitBtn2Click()
{
    browse(OpenDialog2, ui->Edit4);
}

void TForm7::Button3Click()
{
    // Read once: edits made while the step runs do not change it.
    const QString source = ui->Edit2->text();
    const QString destination = ui->Edit4->text();
    if (!pathTextsDiffer(source, destination))
        return;

    runStep([&] {
        // Hidden before anything can fail: a failed run cannot be repeated in this window.
        ui->Button3->hide();
        setStatus(Status::Preparing);
        S.clear();

        // The source is open before the destination is created, and the destination is
        // checked against the source path, so a run never empties its own source.
        ByteFile F = ByteFile::openForReading(source);
        ByteFile DZ = ByteFile::createForWriting(destination, source);

        const KeyLength keyLength = ReadKeyLength(ui->Edit3->text());
        VMAX = keyLength.length;
        if (keyLength.replacement)
            ui->Edit3->setText(*keyLength.replacement);

        S = GenerateDigitKey(VMAX);
        K0 = S;

        I = 1;
        setStatus(Status::Running);
        const QByteArray key = K0; // fixed for the whole run
        EventPump pump;
        I += transformStream(
            F, DZ, Direction::Encode, [&key] { return key; }, pump);

        ui->Edit5->setText(QString::fromLatin1(K0));
        ui->Label8->show();
        ui->Edit5->show();
        ui->Button5->show();

        F.close();
        DZ.close();
        setStatus(Status::Success);
        ui->Button4->show();
    });
}

void TForm7::Button4Click()
{
    ui->Edit5->hide();
    ui->Button4->hide();
    ui->Label8->hide();
    ui->Button5->hide();
    ui->Button3->show();
}

void TForm7::Button5Click()
{
    copyKey(ui->Edit5);
}

void TForm7::Button2Click()
{
    goBack();
}
