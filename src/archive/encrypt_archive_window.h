#pragma once

#include "container/archive_writer.h"
#include "io/byte_file.h"
#include "ui/file_window.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace Ui {
class TForm10;
}

// "Crypt archive": packs source files, one per click, into one archive under one digit key,
// and shows the key only when the archive is finished. Stages: password, paths, choice,
// next source, key. One archive per run of the program.
class TForm10 : public Vexlock::FileWindow
{
    Q_OBJECT

public:
    explicit TForm10(QWidget* parent = nullptr);
    ~TForm10() override;

private slots:
    void BitBtn2Click();
    void BitBtn3Click();
    void Button3Click();
    void BitBtn1Click();
    void Button4Click();
    void BitBtn4Click();
    void Button5Click();

private:
    friend class TestEncryptArchiveWindow;

    // "Добавить файл в архив" and "Закончить шифрование" alone, with the status field.
    void showChoice();

    std::unique_ptr<Ui::TForm10> ui;

    QByteArray K0;            // the archive's key, used for every member
    QByteArray S;             // the key while it is being drawn
    qint32 VMAX = 0;          // key length, 3..200
    Vexlock::ArchiveWriter F; // the archive, open from the first member until the finish
    Vexlock::ByteFile DZ;     // the source of the member being written
};
