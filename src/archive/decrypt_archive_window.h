#pragma once

#include "container/archive_reader.h"
#include "io/byte_file.h"
#include "ui/file_window.h"

#include <QRect>
#include <QString>

#include <memory>

namespace Ui {
class TForm11;
}

// "Uncrypt archive": scans an archive once for its members, then restores member 1, 2, ...
// one click at a time into files the user names, with the key typed into Edit7. Stages:
// password, archive, member, done. One archive per run of the program.
class TForm11 : public Vexlock::FileWindow
{
    Q_OBJECT

public:
    explicit TForm11(QWidget* parent = nullptr);
    ~TForm11() override;

private slots:
    void Button1Click() override;
    void BitBtn2Click();
    void BitBtn3Click();
    void Button3Click();
    void Button4Click();

private:
    friend class TestDecryptArchiveWindow;

    // Widens the member-number field to its whole number, narrowing the output path field.
    void fitMemberNumber();

    std::unique_ptr<Ui::TForm11> ui;

    // The archive: its boundary table A from the scan, and its stream F, open from the first
    // extraction to the last.
    Vexlock::ArchiveReader m_archive;
    qint64 J = 2;         // next free slot: J - 2 members were found
    QString PATHTO;       // the archive path text as the scan took it
    qint32 DELTA = 0;     // number of the member to extract next, from 1
    QString DELTASTR;     // DELTA as shown in Edit4
    bool LYN = false;     // the archive has not yet been opened for extraction
    Vexlock::ByteFile DZ; // the output of the member being extracted
    // Where the layout puts the member-number and output path fields.
    QRect m_numberPlace;
    QRect m_outputPlace;
};
