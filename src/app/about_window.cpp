#include "app/about_window.h"
#include "ui_about_window.h"

#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int ListLineHeight = 15;
// How far the list scrolls sideways at the least, so that the long change note can be read.
constexpr int ListScrollRange = 899;
} // namespace

TForm2::TForm2(QWidget* parent)
    : TaskWindow(Opening::Modal, parent), ui(std::make_unique<Ui::TForm2>())
{
    ui->setupUi(this);
    applyCommonLook(ui->Image1);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm2::goBack);
    // The first stop of the tab order, "Назад", has the focus when the window first shows; left
    // alone, the toolkit would give it to the list.
    ui->Button1->setFocus();
    sizeListLines();
}

TForm2::~TForm2() = default;

// Every line gets the list's fixed line height and one common width: the scroll range
// above, widened if a wide default font would still cut off the longest line.
void TForm2::sizeListLines()
{
    QListWidget* list = ui->ListBox1;
    const int widest = list->sizeHintForColumn(0);
    const int viewportWidth = list->width() - 2 * list->frameWidth();
    const int lineWidth = std::max(widest, viewportWidth + ListScrollRange);
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setSizeHint(QSize(lineWidth, ListLineHeight));
}
