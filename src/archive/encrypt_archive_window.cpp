#include "archive/encrypt_archive_window.h"
#include "ui_encrypt_archive_window.h"

#include "cipher/digit_key.h"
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

TForm10::TForm10(QWidget* parent)
    : FileWindow(Opening::Modal, parent), ui(std::make_unique<Ui::TForm10>())
{
    ui->setupUi(this);
    // A source can be endless (a device, a pipe): the close box is the way out of its step.
    letCloseBoxStopSteps();
    ui->BitBtn1->setIcon(glyphIcon(QStringLiteral(":/images/plus.png")));
    ui->BitBtn4->setIcon(glyphIcon(QStringLiteral(":/images/check.png")));
    setUpFileWindow(ui.get(),
                    {ui->Label4, ui->Edit2, ui->BitBtn2, ui->Label5, ui->Edit3, ui->BitBtn3,
                     ui->Label6, ui->Edit4, ui->Button3, ui->Label7, ui->Edit6},
                    ui->Edit6,
                    {{ui->Edit2, ui->BitBtn2, QStringLiteral("OpenDialog1")},
                     {ui->Edit3, ui->BitBtn3, QStringLiteral("OpenDialog2")}});
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TForm10::BitBtn2Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &TForm10::BitBtn3Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm10::Button3Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TForm10::BitBtn1Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm10::Button4Click);
    connect(ui->BitBtn4, &QPushButton::clicked, this, &TForm10::BitBtn4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm10::Button5Click);
}

TForm10::~TForm10() = default;

void TForm10::BitBtn2Click()
{
    browseFor(ui->Edit2);
}

void TForm10::BitBtn3Click()
{
    browseFor(ui->Edit3);
}

void TForm10::Button3Click()
{
    const QString sourcePath = ui->Edit2->text();
    const QString archivePath = ui->Edit3->text();
    if (!pathTextsDiffer(sourcePath, archivePath))
        return;

    const bool ok = runStep([&](EventPump& pump) {
        S.clear();
        setStatus(Status::Preparing);
        ui->Button3->hide();

        const KeyLength keyLength = ReadKeyLength(ui->Edit4->text());
        VMAX = keyLength.length;
        if (keyLength.replacement)
            ui->Edit4->setText(*keyLength.replacement);
        S = GenerateDigitKey(VMAX);
        setStatus(Status::Running);

        // Refuses, creating nothing, when the archive path names the source.
        F.create(archivePath, sourcePath);
        DZ = ByteFile::openForReading(sourcePath);
        K0 = S;
        F.appendMember(DZ, K0, pump);
        DZ.close();

        setStatus(Status::Success);
        showChoice();
    });
    if (!ok) {
        // Failed or stopped by the close box, the first member leaves only "Назад": an archive
        // without a member is never finished, nor its key shown.
        DZ = ByteFile();
        F = ArchiveWriter();
    }
}

void TForm10::BitBtn1Click()
{
    setShown({ui->BitBtn4, ui->BitBtn1}, false);
    setShown({ui->Label4, ui->Edit2, ui->BitBtn2, ui->Button4}, true);
}

void TForm10::Button4Click()
{
    const QString sourcePath = ui->Edit2->text();
    bool cutOff = false;
    const bool ok = runStep([&](EventPump& pump) {
        setStatus(Status::Running);
        ui->Button4->hide();

        // The archive itself is held open for writing, so it cannot be opened here.
        DZ = ByteFile::openForReading(sourcePath);
        try {
            F.appendMember(DZ, K0, pump);
        } catch (const ArchiveMemberError&) {
            cutOff = true;
            throw;
        } catch (const StepStopped&) {
            cutOff = true;
            throw;
        }
        DZ.close();

        setStatus(Status::Success);
        showChoice();
    });
    if (!ok) {
        DZ = ByteFile();
        if (cutOff && F.isOpen()) {
            // The writer cut the refused or stopped member off: the archive ends on its last
            // complete member, so another file can be added or the archive finished, and the
            // key of the members written is not lost.
            showChoice();
        } else {
            // No step is left that could write to the archive: it is never finished.
            F = ArchiveWriter();
        }
    }
}

void TForm10::showChoice()
{
    setShown({ui->Label4, ui->Edit2, ui->BitBtn2, ui->Label5, ui->Edit3, ui->BitBtn3, ui->Label6,
              ui->Edit4, ui->Button3, ui->Button4},
             false);
    setShown({ui->BitBtn1, ui->BitBtn4}, true);
}

void TForm10::BitBtn4Click()
{
    const bool ok = runStep([&](EventPump&) {
        setShown({ui->BitBtn4, ui->BitBtn1, ui->Label7, ui->Edit6}, false);
        setShown({ui->Label8, ui->Edit2}, true);
        ui->Edit2->setText(QString::fromLatin1(K0));
        ui->Edit2->setCursorPosition(0); // a long key shows from its first digit
        ui->Edit2->setAccessibleName(ui->Label8->text());
        ui->Button5->show();
        // The key is on the screen before syncing or closing can fail: the members may be whole.
        F.finish();
    });
    // A failure shown as a success would be a lie: the status field comes back with "Ошибка".
    if (!ok)
        setShown({ui->Label7, ui->Edit6}, true);
}

void TForm10::Button5Click()
{
    // The status field is hidden at this stage; it takes the confirmation all the same.
    copyKey(ui->Edit2);
}
