#include "archive/decrypt_archive_window.h"
#include "ui_decrypt_archive_window.h"

#include "ui/path_field.h"
#include "ui/window_look.h"

using namespace Vexlock;

namespace {

void setShown(std::initializer_list<QWidget*> controls, bool shown)
{
    for (QWidget* control : controls)
        control->setVisible(shown);
}

} // namespace

TForm11::TForm11(QWidget* parent)
    : FileWindow(Opening::Modal, parent), ui(std::make_unique<Ui::TForm11>())
{
    ui->setupUi(this);
    setUpFileWindow(ui.get(),
                    {ui->Label5, ui->Edit2, ui->BitBtn2, ui->Button3, ui->Label7, ui->Edit6},
                    ui->Edit1,
                    {{ui->Edit2, ui->BitBtn2, QStringLiteral("OpenDialog1")},
                     {ui->Edit5, ui->BitBtn3, QStringLiteral("OpenDialog2")}});
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TForm11::BitBtn2Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &TForm11::BitBtn3Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm11::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm11::Button4Click);
    m_numberPlace = ui->Edit4->geometry();
    m_outputPlace = ui->Edit5->geometry();
    connect(ui->Edit4, &QLineEdit::textChanged, this, &TForm11::fitMemberNumber);
}

TForm11::~TForm11() = default;

void TForm11::fitMemberNumber()
{
    // Past 99 the number is wider than its field, which would show only part of it and so
    // another number: the field grows to the right, and the output path field, which begins
    // where it ends, gives way by as much.
    ui->Edit4->setGeometry(m_numberPlace);
    const int wider = widthMissingForText(ui->Edit4);
    ui->Edit4->setGeometry(m_numberPlace.adjusted(0, 0, wider, 0));
    ui->Edit5->setGeometry(m_outputPlace.adjusted(wider, 0, 0, 0));
}

void TForm11::Button1Click()
{
    // Runs before the check, whatever its outcome.
    LYN = true;
    DELTA = 1;
    FileWindow::Button1Click();
}

void TForm11::BitBtn2Click()
{
    browseFor(ui->Edit2);
}

void TForm11::BitBtn3Click()
{
    browseFor(ui->Edit5);
}

void TForm11::Button3Click()
{
    runStep([&](EventPump& pump) {
        setStatus(Status::Preparing);
        ui->Button3->hide();
        PATHTO = ui->Edit2->text();
        J = m_archive.scan(PATHTO, pump) + 2;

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

    bool extracting = false;
    const bool ok = runStep([&](EventPump& pump) {
        // Before the archive is open, creating the output must not empty it; afterwards the
        // open archive cannot be created anew under any name.
        DZ = ByteFile::createForWriting(outputPath, LYN ? PATHTO : QString());
        // A pipe or a device may never take the member: the close box is the way out there.
        letCloseBoxStopSteps(!DZ.isRegular());
        if (LYN) {
            m_archive.open(PATHTO);
            LYN = false;
        }
        setStatus(Status::Running);
        ui->Button4->hide();
        extracting = true;

        // The key field stays editable: it is read anew after every pump.
        const KeySource key = [this] { return ui->Edit7->text().toUtf8(); };
        const bool more = m_archive.extractMember(DELTA, key, pump, DZ);
        // Each member is on the disk before the window moves on to the next one.
        DZ.sync();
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
            m_archive.close();
        }
    });
    letCloseBoxStopSteps(false);
    if (!ok) {
        DZ = ByteFile();
        // No step can read the archive any more, so it is closed with the step's files.
        if (extracting && m_archive.isOpen()) {
            try {
                m_archive.close();
            } catch (const FileError&) {
            }
        }
    }
}
