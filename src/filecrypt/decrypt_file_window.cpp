#include "filecrypt/decrypt_file_window.h"
#include "ui_decrypt_file_window.h"

#include "stream/block_loop.h"
#include "ui/path_field.h"

using namespace Vexlock;

TForm8::TForm8(QWidget* parent)
    : FileWindow(Opening::Plain, parent), ui(std::make_unique<Ui::TForm8>())
{
    ui->setupUi(this);
    setUpFileWindow(ui.get(),
                    {ui->Label6, ui->Edit2, ui->BitBtn2, ui->Label5, ui->Edit3, ui->Label4,
                     ui->Edit4, ui->BitBtn1, ui->Button3, ui->Label7, ui->Edit6},
                    ui->Edit1,
                    {{ui->Edit2, ui->BitBtn2, QStringLiteral("OpenDialog1")},
                     {ui->Edit4, ui->BitBtn1, QStringLiteral("OpenDialog2")}});
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TForm8::BitBtn2Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TForm8::BitBtn1Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm8::Button3Click);
}

TForm8::~TForm8() = default;

void TForm8::BitBtn2Click()
{
    browseFor(ui->Edit2);
}

void TForm8::BitBtn1Click()
{
    browseFor(ui->Edit4);
}

void TForm8::Button3Click()
{
    const QString source = ui->Edit2->text();
    const QString destination = ui->Edit4->text();
    if (!pathTextsDiffer(source, destination))
        return;

    runStep([&](EventPump& pump) {
        // Opened while "Расшифровать" still shows, so a wrong path can be corrected and the
        // step tried again. The source is open before the destination is created, and the
        // destination is checked against the source path: a run never empties its source.
        ByteFile F = ByteFile::openForReading(source);
        ByteFile DZ = ByteFile::createForWriting(destination, source);

        setStatus(Status::Running);
        ui->Button3->hide();

        // The key field stays editable: an edit applies from the next byte not yet decoded.
        transformStream(
            F, DZ, Direction::Decode, [this] { return ui->Edit3->text().toUtf8(); }, pump);
        // Before "Успешно", which comes before the files are closed.
        DZ.sync();

        setStatus(Status::Success);
        F.close();
        DZ.close();
        ui->Button3->show();
    });
}
