#include "filecrypt/encrypt_file_window.h"
#include "ui_encrypt_file_window.h"

#include "stream/block_loop.h"
#include "ui/path_field.h"

using namespace Vexlock;

TForm7::TForm7(QWidget* parent)
    : FileWindow(Opening::Plain, parent), ui(std::make_unique<Ui::TForm7>())
{
    ui->setupUi(this);
    setUpFileWindow(ui.get(),
                    {ui->Label4, ui->Edit2, ui->BitBtn1, ui->Label5, ui->Edit3, ui->Label6,
                     ui->BitBtn2, ui->Edit4, ui->Button3, ui->Label7, ui->Edit6},
                    ui->Edit1,
                    {{ui->Edit2, ui->BitBtn1, QStringLiteral("OpenDialog1")},
                     {ui->Edit4, ui->BitBtn2, QStringLiteral("OpenDialog2")}});
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TForm7::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TForm7::BitBtn2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm7::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm7::Button4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm7::Button5Click);
}

TForm7::~TForm7() = default;

void TForm7::BitBtn1Click()
{
    browseFor(ui->Edit2);
}

void TForm7::BitBtn2Click()
{
    browseFor(ui->Edit4);
}

void TForm7::Button3Click()
{
    // Read once: edits made while the step runs do not change it.
    const QString source = ui->Edit2->text();
    const QString destination = ui->Edit4->text();
    if (!pathTextsDiffer(source, destination))
        return;

    runStep([&](EventPump& pump) {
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

        setStatus(Status::Running);
        const QByteArray key = K0; // fixed for the whole run
        transformStream(
            F, DZ, Direction::Encode, [&key] { return key; }, pump);

        ui->Edit5->setText(QString::fromLatin1(K0));
        // A long key shows from its first digit.
        ui->Edit5->setCursorPosition(0);
        ui->Label8->show();
        ui->Edit5->show();
        ui->Button5->show();

        F.close();
        // "Успешно" means the encrypted file is on the disk: a failed sync fails as a failed
        // close does, with the key on the screen.
        DZ.sync();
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
