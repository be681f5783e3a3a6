#include "archive/decrypt_archive_window.h"
#include "ui_decrypt_archive_window.h"

#include "ui/path_field.h"

#include <QFileDialog>

using namespace Vexlock;

namespace {

const QStringList WorkControls = {
    QStringLiteral("Label5"),  QStringLiteral("Edit2"),  QStringLiteral("BitBtn2"),
    QStringLiteral("Button3"), QStringLiteral("Label7"), QStringLiteral("Edit6"),
};

void setShown(std::initializer_list<QWidget*> controls, bool shown)
{
    for (QWidget* control : controls)
        control->setVisible(shown);
}

} // namespace

TForm11::TForm11(QWidget* parent)
    : VexlockWindow(Opening::Modal, parent), ui(std::make_unique<Ui::TForm11>()),
      m_gate(this, PasswordGate::FailureTarget::PasswordField, WorkControls)
{
    ui->setupUi(this);
    applyCommonLook();
    OpenDialog1 = createOpenDialog(this);
    OpenDialog2 = createOpenDialog(this);
    acceptFileDrops(ui->Edit2);
    acceptFileDrops(ui->Edit5);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm11::Button1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TForm11::BitBtn2Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &TForm11::BitBtn3Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm11::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm11::Button4Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm11::Button2Click);
}

TForm11::~TForm11() = default;

void TForm11::Button1Click()
{
    // Runs before the check, whatever its outcome.
    LYN = true;
    DELTA = 1;
    m_gate.check();
}

void TForm11::BitBtn2Click()
{
    browse(OpenDialog1, ui->Edit2);
}

void TForm11::BitBtn3Click()
{
    browse(OpenDialog2, ui->Edit5);
}

void TForm11::Button3Click()
{
    runStep([&] {
        setStatus(Status::Preparing);
        ui->Button3->hide();
        PATHTO = ui->Edit2->text();
        EventPump pump;
        A = scanArchive(PATHTO, pump);
        J = A.count() + 2;

        if (J - 2 > 0) {
            setStatus(Status::WaitingForAnswer);
            setShown({ui->Label4, ui->Edit4, ui->Edit5, ui->Button4}, true);
            setShown({ui->Edit2, ui->BitBtn2}, false);
            setShown({ui->Label8, ui->Edit7, ui->BitBtn3}, true);
        } else {
            setStatus(Status::ArchiveNotFound);
            ui->Button3->show();
        }
    });
}

void TForm11::Button4Click()
{
    const QString outputPath = ui->Edit5->text();
    if (!pathTextsDiffer(PATHTO, outputPath))
        return;

    bool decoding = false;
    const bool ok = runStep([&] {
        // Before the archive is open, creating the output must not empty it; afterwards the
        // open archive cannot be created anew under any name.
        DZ = ByteFile::createForWriting(outputPath, LYN ? PATHTO : QString());
        if (LYN) {
            F = ByteFile::openForReading(PATHTO);
            LYN = false;
        }
        setStatus(Status::Running);
        ui->Button4->hide();
        decoding = true;

        EventPump pump;
        // The key field stays editable: it is read anew after every pump.
        const KeySource key = [this] { return ui->Edit7->text().toUtf8(); };
        const bool more = extractMember(F, A, DELTA, key, pump, DZ);
        DZ.close();

        if (more) {
            ++DELTA;
            DELTASTR = QString::number(DELTA);
            ui->Edit4->setText(DELTASTR);
            ui->Button4->show();
            setStatus(Status::WaitingForAnswer);
        } else {
            setShown({ui->Label4, ui->Edit4, ui->Edit5, ui->Button4, ui->Edit7, ui->Label8,
                      ui->BitBtn3, ui->Label5},
                     false);
            ui->Label9->show();
            setStatus(Status::Success);
            F.close();
        }
    });
    if (!ok) {
        DZ = ByteFile();
        // The stream no longer stands at a member, so no step can read the archive any more.
        if (decoding)
            F = ByteFile();
    }
}

void TForm11::Button2Click()
{
    goBack();
}
