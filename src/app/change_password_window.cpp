/*
 * Changes the password in two stages with one edit field. Button1Click checks the old password
 * typed into Edit1, and on a match swaps the labels and buttons so that Edit1 takes the new one.
 * Button3Click then writes the record and leaves only Label4 showing. Both handlers run inside
 * ErrorReport::run.
 */
#include "app/change_password_window.h"
#include "ui_change_password_window.h"

#include "ui/error_report.h"

using Vexlock::ErrorReport;

TForm9::TForm9(QWidget* parent)
    : TaskWindow(Opening::Modal, parent), ui(std::make_unique<Ui::TForm9>())
{
    ui->setupUi(this);
    applyCommonLook(ui->Image1);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm9::Button1Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm9::Button3Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm9::Button2Click);
}

TForm9::~TForm9() = default;

void TForm9::Button1Click()
{
    ErrorReport::run([this] {
        if (!m_check.CheckPassword(ui->Edit1->text()))
            return;
        ui->Label2->hide();
        ui->Button1->hide();
        ui->Label3->show();
        ui->Button3->show();
        ui->Edit1->clear();
        ui->Edit1->setAccessibleName(ui->Label3->text());
    });
}

void TForm9::Button3Click()
{
    ErrorReport::run([this] {
        // A throw here skips the hides below, so after a failed write the new-password stage stays
        // on screen.
        Vexlock::WritePasswordRecord(ui->Edit1->text());
        ui->Button3->hide();
        ui->Edit1->hide();
        ui->Label3->hide();
        ui->Label4->show();
    });
}

void TForm9::Button2Click()
{
    goBack();
}
