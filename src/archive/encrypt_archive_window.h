#pragma once

#include "io/byte_file.h"
#include "ui/vexlock_window.h"
#include "archive/container.h"
#include "password/password_gate.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QFileDialog;

namespace Ui {
class TForm10;
}

// "Crypt archive": packs source files, one per click, into one archive under one digit key,
// and shows the key only when the archive is finished. Stages: password, paths, choice,
// next source, key. One archive per run of the program.
class TForm10 : public Vexlock::VexlockWindow
{
    Q_OBJECT

public:
    explicit TForm10(QWidget* parent = nullptr);
    ~TForm10() override;

private slots:
    void Button1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void Button3Click();
    void BitBtn1Click();
    void Button4Click();
    void BitBtn4Click();
    void Button5Click();
    void Button2Click();

private:
    friend class TestEncryptArchiveWindow;

    std::unique_ptr<Ui::TForm10> ui;
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* OpenDialog2 = nullptr;
    Vexlock::PasswordGate m_gate;

    QByteArray K0;            // the archive's key, used for every member
    QByteArray S;             // the key while it is being drawn
    qint32 VMAX = 0;          // key length, 3..200
    QString PATHTO;           // the archive path text as the first step took it
    Vexlock::ArchiveWriter F; // the archive, open from the first member until the finish
    Vexlock::ByteFile DZ;     // the source of the member being written
    // Separator values, set by the password stage on every "Ok".
    char X1 = 0, X2 = 0, X3 = 0, X4 = 0, X5 = 0;
};
