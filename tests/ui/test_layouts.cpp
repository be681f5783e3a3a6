// Every window's controls as the user meets them on the first visit: names, kinds, places,
// texts, fonts, edit modes, glyphs, visibility and keyboard order. The expected values are
// typed here on their own, so a slip in a layout file shows up as a failing row.

#include "app/about_window.h"
#include "app/change_password_window.h"
#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "build_config.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QtMath>

using namespace Vexlock;

namespace {

// Widget kind a row expects; className turns it into the class the widget's meta-object must
// report, with Image and Label both expected as QLabel.
enum Kind
{
    Image,
    Label,
    Edit,
    Button,
    List
};
// Visibility on the window's first showing; controls() checks it before and after showing, and the
// neighbour checks pair only controls with the same value.
enum Shown
{
    Hidden,
    Visible
};
// How a line edit takes text: Plain is editable with normal echo, ReadOnly refuses edits, Masked
// echoes as a password; rows of other kinds keep Plain, which is never checked for them.
enum EditMode
{
    Plain,
    ReadOnly,
    Masked
};

// Expected caption font by family and pixel size; with the default null family, controls() instead
// compares with the application's font for that widget.
struct Font
{
    const char* family = nullptr; // null: the toolkit's default font
    int px = 0;
};

// Families as the rows name them; a Sans row may still be drawn in Ubuntu or at a smaller size, as
// the font slots below work out.
const Font Ubuntu23{"Ubuntu", 23};
const Font Ubuntu17{"Ubuntu", 17};
const Font Sans15{"Sans", 15};
const Font Sans17{"Sans", 17};
const Font Sans20{"Sans", 20};
const Font Sans32{"Sans", 32};

// One expected control: window and widget object names, kind, geometry in window pixels, text,
// first visibility, font, edit mode and a glyph name looked up as :/images/<glyph>.png.
struct Control
{
    const char* window;
    const char* name;
    Kind kind;
    // For labels only the top-left corner must match exactly; the size is a minimum, since a label
    // may grow to its text.
    QRect place;
    const char* text;
    Shown shown;
    Font font = {};
    EditMode mode = Plain;
    const char* glyph = nullptr; // picture of a bitmap button
};

// Joins the hint caption to the configured default password by literal concatenation, so the
// expected text follows the build setting.
#define HINT "По умолчанию " VEXLOCK_DEFAULT_PASSWORD

// Rows of a window's later stages are Hidden and may share the place of a Visible first-stage
// control, as TForm9's Label2 and Label3 do; the neighbour checks compare only controls with equal
// visibility.
const Control Controls[] = {
    // Main menu
    {"TForm1", "Image1", Image, {-45, -8, 392, 418}, "", Visible},
    {"TForm1", "Button1", Button, {64, 110, 169, 34}, "Зашифровать файл", Visible},
    {"TForm1", "Button2", Button, {64, 152, 169, 32}, "Расшифровать файл", Visible},
    {"TForm1", "Button6", Button, {64, 192, 169, 32}, "Зашифровать архив", Visible},
    {"TForm1", "Button7", Button, {64, 232, 169, 32}, "Расшифровать архив", Visible},
    {"TForm1", "Button5", Button, {64, 272, 169, 32}, "Изменить пароль", Visible},
    {"TForm1", "Button3", Button, {64, 312, 169, 28}, "О программе", Visible},
    {"TForm1", "Button4", Button, {64, 350, 169, 32}, "Выход", Visible},

    // About
    {"TForm2", "Image1", Image, {-45, -8, 346, 408}, "", Visible},
    {"TForm2", "Label1", Label, {72, 96, 139, 26}, "О программе", Visible, Ubuntu23},
    {"TForm2", "ListBox1", List, {16, 128, 258, 190}, "", Visible},
    {"TForm2", "Button1", Button, {168, 328, 106, 37}, "Назад", Visible},

    // Encrypt file
    {"TForm7", "Image1", Image, {-45, -8, 346, 408}, "", Visible},
    {"TForm7", "Label1", Label, {48, 96, 214, 26}, "Зашифровать файл", Visible, Ubuntu23},
    {"TForm7", "Label2", Label, {64, 145, 169, 26}, "Введите пароль", Visible, Ubuntu23},
    {"TForm7", "Label3", Label, {88, 170, 112, 15}, HINT, Visible},
    {"TForm7", "Edit1", Edit, {67, 190, 180, 23}, "", Visible, {}, Masked},
    {"TForm7", "Button1", Button, {104, 225, 108, 37}, "Ok", Visible},
    {"TForm7", "Button2", Button, {184, 352, 103, 39}, "Назад", Visible},
    {"TForm7", "Label4", Label, {8, 136, 201, 19}, "Выберите исходный файл", Hidden, Sans17},
    {"TForm7", "BitBtn1", Button, {248, 128, 41, 31}, "", Hidden, {}, Plain, "folder"},
    {"TForm7", "Edit2", Edit, {16, 160, 266, 23}, "", Hidden},
    {"TForm7", "Label5", Label, {24, 199, 92, 17}, "Длина ключа:", Hidden, Sans15},
    {"TForm7", "Edit3", Edit, {144, 192, 34, 23}, "6", Hidden},
    {"TForm7", "Label6", Label, {8, 264, 224, 17}, "Выберите зашифрованный файл", Hidden, Sans15},
    {"TForm7", "BitBtn2", Button, {272, 257, 28, 26}, "", Hidden, {}, Plain, "folder"},
    {"TForm7", "Edit4", Edit, {17, 286, 265, 23}, "", Hidden},
    {"TForm7", "Button3", Button, {22, 328, 131, 33}, "Зашифровать", Hidden},
    {"TForm7", "Label7", Label, {8, 376, 62, 15}, "Состояние:", Hidden},
    {"TForm7", "Edit6", Edit, {91, 371, 84, 23}, "Ожидание", Hidden, {}, ReadOnly},
    {"TForm7", "Label8", Label, {17, 328, 74, 17}, "Твой ключ:", Hidden, Sans15},
    {"TForm7", "Edit5", Edit, {115, 320, 121, 23}, "", Hidden, {}, ReadOnly},
    {"TForm7", "Button4", Button, {240, 325, 40, 21}, "Ok", Hidden},
    {"TForm7", "Button5", Button, {9, 344, 96, 20}, "Копировать", Hidden},

    // Decrypt file
    {"TForm8", "Image1", Image, {-45, -9, 346, 408}, "", Visible},
    {"TForm8", "Label1", Label, {40, 96, 226, 26}, "Расшифровать файл", Visible, Ubuntu23},
    {"TForm8", "Label2", Label, {64, 145, 169, 26}, "Введите пароль", Visible, Ubuntu23},
    {"TForm8", "Label3", Label, {88, 168, 112, 15}, HINT, Visible},
    {"TForm8", "Edit1", Edit, {67, 190, 180, 23}, "", Visible, {}, Masked},
    {"TForm8", "Button1", Button, {104, 225, 108, 37}, "Ok", Visible},
    {"TForm8", "Button2", Button, {184, 352, 103, 39}, "Назад", Visible},
    {"TForm8", "Label6", Label, {16, 136, 224, 17}, "Выберите зашифрованный файл", Hidden, Sans15},
    {"TForm8", "BitBtn2", Button, {256, 128, 28, 26}, "", Hidden, {}, Plain, "folder"},
    {"TForm8", "Edit2", Edit, {16, 160, 266, 23}, "", Hidden},
    {"TForm8", "Label5", Label, {0, 216, 158, 15}, "Введите ключ расшифровки", Hidden},
    {"TForm8", "Edit3", Edit, {200, 208, 97, 23}, "", Hidden},
    {"TForm8", "Label4", Label, {17, 264, 233, 17}, "Выберите расшифрованный файл", Hidden, Sans15},
    {"TForm8", "BitBtn1", Button, {257, 256, 25, 31}, "", Hidden, {}, Plain, "folder"},
    {"TForm8", "Edit4", Edit, {17, 286, 265, 23}, "", Hidden},
    {"TForm8", "Button3", Button, {22, 328, 131, 33}, "Расшифровать", Hidden},
    {"TForm8", "Label7", Label, {8, 376, 62, 15}, "Состояние:", Hidden},
    {"TForm8", "Edit6", Edit, {91, 371, 84, 23}, "Ожидание", Hidden, {}, ReadOnly},

    // Change password
    {"TForm9", "Image1", Image, {-45, -8, 346, 416}, "", Visible},
    {"TForm9", "Label1", Label, {56, 96, 185, 26}, "Изменить пароль", Visible, Ubuntu23},
    {"TForm9", "Label2", Label, {24, 152, 253, 26}, "Введите старый пароль", Visible, Ubuntu23},
    {"TForm9", "Edit1", Edit, {67, 190, 180, 23}, "", Visible, {}, Masked},
    {"TForm9", "Button1", Button, {104, 225, 108, 37}, "Ok", Visible},
    {"TForm9", "Label3", Label, {24, 152, 242, 26}, "Введите новый пароль", Hidden, Ubuntu23},
    {"TForm9", "Button3", Button, {106, 227, 104, 33}, "Применить", Hidden},
    {"TForm9", "Label4", Label, {80, 160, 129, 36}, "Успешно", Hidden, Sans32},
    {"TForm9", "Button2", Button, {184, 352, 103, 34}, "Назад", Visible},

    // Encrypt archive
    {"TForm10", "Image1", Image, {-45, -8, 345, 408}, "", Visible},
    {"TForm10", "Label1", Label, {40, 96, 217, 26}, "Зашифровать архив", Visible, Ubuntu23},
    {"TForm10", "Label2", Label, {64, 145, 169, 26}, "Введите пароль", Visible, Ubuntu23},
    {"TForm10", "Label3", Label, {88, 170, 112, 15}, HINT, Visible},
    {"TForm10", "Edit1", Edit, {67, 190, 180, 23}, "", Visible, {}, Masked},
    {"TForm10", "Button1", Button, {104, 225, 108, 37}, "Ok", Visible},
    {"TForm10", "Button2", Button, {184, 352, 103, 34}, "Назад", Visible},
    {"TForm10", "Label4", Label, {56, 123, 174, 19}, "Путь исходного файла", Hidden, Sans17},
    {"TForm10", "Edit2", Edit, {19, 145, 233, 23}, "", Hidden},
    {"TForm10", "BitBtn2", Button, {259, 145, 28, 26}, "", Hidden, {}, Plain, "folder"},
    {"TForm10", "Label5", Label, {19, 184, 230, 19}, "Путь зашифрованного архива", Hidden, Sans17},
    {"TForm10", "Edit3", Edit, {19, 216, 233, 23}, "", Hidden},
    {"TForm10", "BitBtn3", Button, {259, 216, 28, 26}, "", Hidden, {}, Plain, "folder"},
    {"TForm10", "Label6", Label, {16, 254, 102, 19}, "Длина ключа", Hidden, Sans17},
    {"TForm10", "Edit4", Edit, {144, 248, 30, 23}, "6", Hidden},
    {"TForm10", "Button3", Button, {63, 290, 178, 35}, "Начать шифрование", Hidden},
    {"TForm10",
     "BitBtn1",
     Button,
     {40, 152, 222, 53},
     "Добавить файл в архив",
     Hidden,
     {},
     Plain,
     "plus"},
    {"TForm10",
     "BitBtn4",
     Button,
     {40, 240, 222, 53},
     "Закончить шифрование",
     Hidden,
     {},
     Plain,
     "check"},
    {"TForm10", "Button4", Button, {47, 290, 211, 32}, "Продолжить шифрование", Hidden},
    {"TForm10", "Label8", Label, {91, 120, 97, 23}, "Ваш ключ:", Hidden, Sans20},
    {"TForm10", "Button5", Button, {67, 176, 129, 21}, "Копировать", Hidden},
    {"TForm10", "Label7", Label, {8, 376, 62, 15}, "Состояние:", Hidden},
    {"TForm10", "Edit6", Edit, {91, 371, 84, 23}, "Ожидание", Hidden, {}, ReadOnly},

    // Decrypt archive
    {"TForm11", "Image1", Image, {-45, -8, 345, 408}, "", Visible},
    {"TForm11", "Label1", Label, {32, 96, 229, 26}, "Расшифровать архив", Visible, Ubuntu23},
    {"TForm11", "Label2", Label, {64, 145, 169, 26}, "Введите пароль", Visible, Ubuntu23},
    {"TForm11", "Label3", Label, {88, 170, 112, 15}, HINT, Visible},
    {"TForm11", "Edit1", Edit, {67, 190, 180, 23}, "", Visible, {}, Masked},
    {"TForm11", "Button1", Button, {104, 225, 108, 37}, "Ok", Visible},
    {"TForm11", "Button2", Button, {184, 352, 103, 39}, "Назад", Visible},
    {"TForm11", "Label5", Label, {19, 136, 230, 19}, "Путь зашифрованного архива", Hidden, Sans17},
    {"TForm11", "Edit2", Edit, {19, 160, 233, 23}, "", Hidden},
    {"TForm11", "BitBtn2", Button, {259, 160, 28, 26}, "", Hidden, {}, Plain, "folder"},
    {"TForm11", "Button3", Button, {63, 248, 178, 35}, "Расшифровать", Hidden},
    {"TForm11", "Label4", Label, {8, 199, 110, 19}, "Имя файла №", Hidden, Ubuntu17},
    {"TForm11", "Edit4", Edit, {120, 192, 24, 23}, "1", Hidden, {}, ReadOnly},
    {"TForm11", "Edit5", Edit, {144, 193, 144, 23}, "", Hidden},
    {"TForm11", "BitBtn3", Button, {259, 224, 28, 26}, "", Hidden, {}, Plain, "folder"},
    {"TForm11", "Button4", Button, {88, 224, 124, 32}, "Продолжить", Hidden},
    {"TForm11", "Label8", Label, {120, 292, 47, 19}, "Ключ:", Hidden, Ubuntu17},
    {"TForm11", "Edit7", Edit, {176, 288, 112, 23}, "", Hidden},
    {"TForm11", "Label9", Label, {92, 170, 102, 26}, "Успешно!", Hidden, Ubuntu23},
    {"TForm11", "Label7", Label, {8, 376, 62, 15}, "Состояние:", Hidden},
    {"TForm11", "Edit6", Edit, {91, 371, 84, 23}, "Ожидание", Hidden, {}, ReadOnly},
    {"TForm11", "Label6", Label, {0, 216, 158, 15}, "Введите ключ расшифровки", Hidden},
    {"TForm11", "Edit3", Edit, {200, 208, 97, 23}, "", Hidden},
};

#undef HINT

// The empty string after the switch is reached only for a value outside the enum, and no widget
// reports an empty class name.
const char* className(Kind kind)
{
    switch (kind) {
    case Image:
    case Label:
        return "QLabel";
    case Edit:
        return "QLineEdit";
    case Button:
        return "QPushButton";
    case List:
        return "QListWidget";
    }
    return "";
}

// Finds one of the seven created windows by the object name a row stores in its window field.
QWidget* windowNamed(const QString& name)
{
    const QList<QWidget*> windows{Form1, Form2, Form7, Form8, Form9, Form10, Form11};
    for (QWidget* w : windows)
        if (w->objectName() == name)
            return w;
    // A name matching no window is a broken table row, so the run stops here instead of every
    // caller meeting a null window.
    qFatal("no window %s", qPrintable(name));
}

// Reads the text of the three widget kinds that have one; a list or any other widget yields an
// empty string, which is why List rows skip the text check.
QString textOf(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    if (auto* button = qobject_cast<const QPushButton*>(w))
        return button->text();
    return {};
}

// Both sides of a pixmap comparison go through one format, so equal pixels compare equal whatever
// format each pixmap was loaded or rendered in.
QImage asImage(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// True when the font database knows an Ubuntu family, bundled or installed; it decides whether a
// too-wide Sans caption may show Ubuntu.
bool haveUbuntu()
{
    return QFontDatabase::hasFamily(QStringLiteral("Ubuntu"));
}

// Whether the label's text in family at px, grown from the label's place, would cover a control
// of its stage that its box does not, or run off the window.
bool coversANeighbour(const Control& label, const QString& family, int px)
{
    // Measures with a fresh font of the given family and size, not the widget's own, so one label
    // can be tried in Sans and in Ubuntu at any size.
    QFont font(family);
    font.setPixelSize(px);
    const QFontMetricsF metrics(font);
    const QString text = QString::fromUtf8(label.text);
    // The ink box starts at the label's place and takes, in each direction, the larger of the
    // place and the measured text, so a label is never assumed to shrink.
    const QRect ink(label.place.topLeft(),
                    QSize(qMax(label.place.width(), qCeil(metrics.boundingRect(text).right())),
                          qMax(label.place.height(), qCeil(metrics.height()))));
    // Windows are 300 pixels wide: a 250-pixel text at x 60 has its right edge at 309 and counts
    // as running off the window.
    if (ink.right() >= 300)
        return true;
    for (const Control& other : Controls) {
        // Only non-image controls of the same window and stage count, and one the label's table
        // place already overlaps is allowed, since that overlap is part of the layout itself.
        if (qstrcmp(other.window, label.window) != 0 || &other == &label || other.kind == Image ||
            other.shown != label.shown || label.place.intersects(other.place))
            continue;
        if (ink.intersects(other.place))
            return true;
    }
    return false;
}

// A "Sans" caption too wide for its place at its own size, which the bundled Ubuntu stands in
// for.
bool sansTooWide(const Control& label)
{
    // Needs an explicit Sans family whose text, measured in Sans at its own size, covers a
    // neighbour or leaves the window; the data functions use it to split the Sans rows between two
    // slots.
    return label.kind == Label && label.font.family && qstrcmp(label.font.family, "Sans") == 0 &&
           coversANeighbour(label, QStringLiteral("Sans"), label.font.px);
}

} // namespace

// Works on windows built once for the whole class; controls() hides each window again after
// showing it and passwordFieldsShowStars clears what it types, so every slot meets the windows as
// first built.
class TestLayouts : public QObject
{
    Q_OBJECT

private slots:
    // Every slot reads the same window instances through the Form pointers, created before the
    // first slot and destroyed after the last.
    void initTestCase() { createWindows(); }
    void cleanupTestCase() { destroyWindows(); }

    // Making every window loads none of the system's image-format plugins (the SVG one brings
    // in a whole library): the pictures are PNG, which the toolkit reads itself. First of the
    // tests, since the others load pictures by name.
    void noImagePluginLoaded()
    {
        // The process's memory map lists each shared object mapped so far; a path containing
        // /imageformats/ means one of the toolkit's image-format plugins was loaded.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.contains("/imageformats/"));
    }

    // Each window's object name with its expected title; two more slots reuse these rows as their
    // data.
    void windows_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("caption");
        QTest::newRow("main menu") << "TForm1"
                                   << "Vexlock 2";
        QTest::newRow("about") << "TForm2"
                               << "About";
        QTest::newRow("encrypt file") << "TForm7"
                                      << "Crypt file";
        QTest::newRow("decrypt file") << "TForm8"
                                      << "Uncrypt file";
        QTest::newRow("change password") << "TForm9"
                                         << "Change password";
        QTest::newRow("encrypt archive") << "TForm10"
                                         << "Crypt archive";
        QTest::newRow("decrypt archive") << "TForm11"
                                         << "Uncrypt archive";
    }
    // Minimum and maximum equal to the size fix each window at 300 by 400 pixels so it cannot be
    // resized.
    void windows()
    {
        QFETCH(QString, window);
        QFETCH(QString, caption);
        QWidget* w = windowNamed(window);
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(w->size(), QSize(300, 400));
        QCOMPARE(w->minimumSize(), QSize(300, 400));
        QCOMPARE(w->maximumSize(), QSize(300, 400));

        // The background lies beneath every other control and is drawn unscaled from its
        // top-left corner.
        const QList<QWidget*> children = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Direct children come in creation order and later siblings paint above earlier ones, so
        // Image1 being first is what puts the background beneath everything.
        QVERIFY(!children.isEmpty());
        QCOMPARE(children.first()->objectName(), QStringLiteral("Image1"));
        auto* image = qobject_cast<QLabel*>(children.first());
        QVERIFY(image);
        QVERIFY(!image->pixmap().isNull());
        // Compared pixel by pixel with the bundled background resource, in the common format
        // asImage gives.
        QCOMPARE(asImage(image->pixmap()), asImage(QPixmap(":/images/background.png")));
        QVERIFY(!image->hasScaledContents());
        // Only the left and top bits are tested, so other alignment flags on the label do not
        // matter.
        QCOMPARE(image->alignment() & (Qt::AlignLeft | Qt::AlignTop), Qt::AlignLeft | Qt::AlignTop);

        // Stages differ only in what is shown: nothing starts disabled.
        for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow()) // the browse buttons' file dialogs are windows of their own
                QVERIFY2(child->isEnabled(), qPrintable(child->objectName()));
    }

    // A label that grows to its text never covers a control of its stage it was not placed over.
    void labelsCoverNoNewNeighbour_data() { windows_data(); }
    // Where coversANeighbour predicts from font metrics, this checks the geometry each label was
    // actually given against the actual geometry of every same-stage control it was not placed
    // over.
    void labelsCoverNoNewNeighbour()
    {
        QFETCH(QString, window);
        QWidget* w = windowNamed(window);
        for (const Control& label : Controls) {
            if (window != QLatin1String(label.window) || label.kind != Label)
                continue;
            // The label is looked up without a check; controls() is the slot that fails when a
            // table name has no widget.
            const QRect grown = w->findChild<QWidget*>(QString::fromLatin1(label.name))->geometry();
            // A grown label must still lie wholly inside the window's rectangle.
            QVERIFY2(w->rect().contains(grown), label.name);
            for (const Control& other : Controls) {
                if (window != QLatin1String(other.window) || &other == &label ||
                    other.kind == Image || other.shown != label.shown ||
                    label.place.intersects(other.place))
                    continue;
                QVERIFY2(!grown.intersects(
                             w->findChild<QWidget*>(QString::fromLatin1(other.name))->geometry()),
                         qPrintable(QStringLiteral("%1 covers %2").arg(label.name, other.name)));
            }
        }
    }

    // Every named control of a window is in the table, so a misnamed or stray one is caught.
    void noControlsBeyondTheTable_data() { windows_data(); }
    // The sorted name lists are compared whole, so a widget absent from the table and a row
    // without a widget both fail; file dialogs, being windows, are left out.
    void noControlsBeyondTheTable()
    {
        QFETCH(QString, window);
        QStringList expected;
        for (const Control& c : Controls)
            if (window == QLatin1String(c.window))
                expected << QString::fromLatin1(c.name);
        QStringList actual;
        for (QWidget* child :
             windowNamed(window)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow())
                actual << child->objectName();
        expected.sort();
        actual.sort();
        QCOMPARE(actual, expected);
    }

    // One row per table entry, passed as its index into Controls and named after window and
    // control so a failure names the entry.
    void controls_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(Controls)); ++i)
            QTest::addRow("%s %s", Controls[i].window, Controls[i].name) << i;
    }
    void controls()
    {
        QFETCH(int, row);
        const Control& c = Controls[row];
        QWidget* window = windowNamed(QString::fromLatin1(c.window));
        auto* w =
            window->findChild<QWidget*>(QString::fromLatin1(c.name), Qt::FindDirectChildrenOnly);
        QVERIFY(w);
        QCOMPARE(w->metaObject()->className(), className(c.kind));
        // Labels are checked for a fixed position, a size no smaller than the table's, room for
        // their whole text and growth no wider than their size hint.
        if (c.kind == Label) {
            // A label keeps its place and may grow to show its whole text.
            QCOMPARE(w->pos(), c.place.topLeft());
            QVERIFY(w->width() >= c.place.width() && w->height() >= c.place.height());
            // The text's ink width is the right edge of its bounding rectangle in the label's
            // actual font, rounded up.
            const int ink = qCeil(QFontMetricsF(w->font()).boundingRect(textOf(w)).right());
            QVERIFY2(w->width() >= ink, qPrintable(QStringLiteral("text needs %1 px").arg(ink)));
            // A label wider than its table box may be only as wide as it asks for; one at exactly
            // its table width passes whatever its hint.
            QVERIFY(w->width() == c.place.width() || w->width() <= w->sizeHint().width());
        } else {
            // Every other kind must sit exactly at its table rectangle.
            QCOMPARE(w->geometry(), c.place);
        }
        // A list's entries are not held in the table, so List rows skip the text check.
        if (c.kind != List)
            QCOMPARE(textOf(w), QString::fromUtf8(c.text));

        // Visibility before the first showing, and as the user then sees it.
        QCOMPARE(!w->isHidden(), c.shown == Visible);
        // A control not hidden is still invisible until its window is shown, so visibility is
        // checked both before and after showing.
        window->show();
        QCOMPARE(w->isVisible(), c.shown == Visible);
        // The font is read while the window is shown, and the window is hidden again so the next
        // row starts from a hidden window.
        const QFont font = w->font();
        window->hide();

        // For a row with a family the pixel size may lie between the table's size and three
        // quarters of it, rounded down: 17 px allows 12 to 17, 15 px allows 11 to 15.
        if (c.font.family) {
            // A Sans row too wide at its own size may show Ubuntu when that family exists; any
            // other row must keep its own family.
            const bool standIn = haveUbuntu() && sansTooWide(c);
            QCOMPARE(font.family(),
                     standIn ? QStringLiteral("Ubuntu") : QString::fromLatin1(c.font.family));
            // Smaller only where a wider substitute font would cover a neighbour.
            QVERIFY(font.pixelSize() <= c.font.px && font.pixelSize() >= c.font.px * 3 / 4);
        } else {
            // Rows without a family must keep exactly the font the application gives that widget.
            QCOMPARE(font, QApplication::font(w));
        }

        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // Read-only is expected only for ReadOnly rows and password echo only for Masked rows.
            QCOMPARE(edit->isReadOnly(), c.mode == ReadOnly);
            QCOMPARE(edit->echoMode(), c.mode == Masked ? QLineEdit::Password : QLineEdit::Normal);
        }

        if (auto* button = qobject_cast<QPushButton*>(w)) {
            QCOMPARE(button->isDefault(), false);
            QCOMPARE(button->autoDefault(), false);
            if (c.glyph) {
                // The expected glyph is the bundled PNG the row names, folder giving
                // :/images/folder.png, and the icon is rendered at that picture's size for the
                // comparison.
                const QPixmap glyph(QStringLiteral(":/images/%1.png").arg(c.glyph));
                QVERIFY(!glyph.isNull());
                QCOMPARE(asImage(button->icon().pixmap(glyph.size())), asImage(glyph));
                // The glyph fits inside the button's face.
                QVERIFY(button->iconSize().width() <= button->width() - 6);
                QVERIFY(button->iconSize().height() <= button->height() - 6);
            } else {
                // Buttons whose row names no glyph must carry no icon at all.
                QVERIFY(button->icon().isNull());
            }
        }
    }

    // The captions drawn for Ubuntu get the bundled font itself, not a wider stand-in, so they
    // keep their size and grow by a few pixels at most.
    void ubuntuCaptionsKeepTheirSize_data()
    {
        // Only rows whose family is Ubuntu; Sans rows drawn in Ubuntu belong to
        // tooWideSansCaptionsTakeUbuntu.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(Controls)); ++i)
            if (Controls[i].font.family && qstrcmp(Controls[i].font.family, "Ubuntu") == 0)
                QTest::addRow("%s %s", Controls[i].window, Controls[i].name) << i;
    }
    void ubuntuCaptionsKeepTheirSize()
    {
        QFETCH(int, row);
        // Skipped only when the build bundles no Ubuntu font and none is installed, since then no
        // Ubuntu face exists to match.
        if (!VEXLOCK_BUNDLE_FONT && !QFontDatabase::hasFamily(QStringLiteral("Ubuntu")))
            QSKIP("built without the Ubuntu font, and the system has none");
        const Control& c = Controls[row];
        auto* label = windowNamed(QString::fromLatin1(c.window))
                          ->findChild<QLabel*>(QString::fromLatin1(c.name));
        QVERIFY(label);
        // QFontInfo reports the face actually resolved, not the one requested, so a substituted
        // family fails here.
        const QFontInfo font(label->font());
        QCOMPARE(font.family(), QStringLiteral("Ubuntu"));
        // The pixel size must hold exactly, and the width may pass the table's by ten percent in
        // integer arithmetic: a 214-pixel box allows up to 235.
        QCOMPARE(font.pixelSize(), c.font.px);
        // Ubuntu comes within a few percent of the boxes; the DejaVu stand-in was 12-16 % wider.
        QVERIFY2(label->width() <= c.place.width() * 110 / 100,
                 qPrintable(QStringLiteral("%1 px wide").arg(label->width())));
    }

    // A "Sans" caption that would run under a neighbour at its size takes the bundled Ubuntu,
    // whose widths its box was drawn for, at that size; it gets smaller only where Ubuntu still
    // runs under a neighbour, and then by as little as avoids it. (Without Ubuntu it shrinks.)
    void tooWideSansCaptionsTakeUbuntu_data()
    {
        // Rows are those sansTooWide picks, so this list and otherSansCaptionsKeepTheirFont's list
        // split the Sans rows between them.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(Controls)); ++i)
            if (sansTooWide(Controls[i]))
                QTest::addRow("%s %s", Controls[i].window, Controls[i].name) << i;
    }
    void tooWideSansCaptionsTakeUbuntu()
    {
        QFETCH(int, row);
        // Without an Ubuntu family there is nothing to switch to and the row is skipped;
        // controls() then checks only its size range.
        if (!haveUbuntu())
            QSKIP("built without the Ubuntu font, and the system has none");
        const Control& c = Controls[row];
        auto* label = windowNamed(QString::fromLatin1(c.window))
                          ->findChild<QLabel*>(QString::fromLatin1(c.name));
        QVERIFY(label);
        const QFontInfo font(label->font());
        QCOMPARE(font.family(), QStringLiteral("Ubuntu"));
        // The size may not grow; if it shrank, Ubuntu one pixel larger must still cover a
        // neighbour, so a label shown at 16 px passes only if 17 px would cover.
        QVERIFY(font.pixelSize() <= c.font.px);
        QVERIFY2(font.pixelSize() == c.font.px ||
                     coversANeighbour(c, QStringLiteral("Ubuntu"), font.pixelSize() + 1),
                 qPrintable(QStringLiteral("%1 px").arg(font.pixelSize())));
    }

    // The other "Sans" captions keep their family and their size.
    void otherSansCaptionsKeepTheirFont_data()
    {
        // Sans rows that fit at their own size when measured in Sans.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(Controls)); ++i)
            if (Controls[i].font.family && qstrcmp(Controls[i].font.family, "Sans") == 0 &&
                !sansTooWide(Controls[i]))
                QTest::addRow("%s %s", Controls[i].window, Controls[i].name) << i;
    }
    void otherSansCaptionsKeepTheirFont()
    {
        QFETCH(int, row);
        const Control& c = Controls[row];
        auto* label = windowNamed(QString::fromLatin1(c.window))
                          ->findChild<QLabel*>(QString::fromLatin1(c.name));
        QVERIFY(label);
        // QFont's requested family and size are compared, not the resolved face, so this holds on
        // systems where Sans resolves to another font.
        QCOMPARE(label->font().family(), QStringLiteral("Sans"));
        QCOMPARE(label->font().pixelSize(), c.font.px);
    }

    // The password fields show each typed character as "*".
    void passwordFieldsShowStars_data()
    {
        // The five windows that have a masked Edit1; the main menu and the about window have none.
        QTest::addColumn<QString>("window");
        for (const char* name : {"TForm7", "TForm8", "TForm9", "TForm10", "TForm11"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void passwordFieldsShowStars()
    {
        QFETCH(QString, window);
        auto* edit = windowNamed(window)->findChild<QLineEdit*>(QStringLiteral("Edit1"));
        QVERIFY(edit);
        // Six typed characters must display as six stars while text() returns them unchanged.
        edit->setText(QStringLiteral("Ошибка"));
        QCOMPARE(edit->displayText(), QStringLiteral("******"));
        QCOMPARE(edit->text(), QStringLiteral("Ошибка"));
        // Cleared so the shared window keeps its empty password field for later slots.
        edit->clear();
    }

    // Expected Tab stops per window, from the first round the chain; the two archive windows have
    // no row here.
    void tabOrder_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("main menu")
            << "TForm1" << QStringList{"Button1", "Button2", "Button3", "Button4",
                                       "Button5", "Button6", "Button7"};
        QTest::newRow("about") << "TForm2" << QStringList{"Button1", "ListBox1"};
        QTest::newRow("encrypt file")
            << "TForm7"
            << QStringList{"Edit1", "Button1", "Button2", "BitBtn1", "Edit2",   "Edit3",  "BitBtn2",
                           "Edit4", "Button3", "Edit5",   "Edit6",   "Button4", "Button5"};
        QTest::newRow("decrypt file")
            << "TForm8" << QStringList{"Button1", "Edit1", "BitBtn1", "Edit2",   "BitBtn2",
                                       "Edit4",   "Edit3", "Edit6",   "Button3", "Button2"};
        QTest::newRow("change password")
            << "TForm9" << QStringList{"Button1", "Edit1", "Button3", "Button2"};
    }
    void tabOrder()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, order);
        QWidget* w = windowNamed(window);
        // The walk starts at the first expected name, so the result does not depend on where the
        // chain begins.
        QWidget* first = w->findChild<QWidget*>(order.first());
        QVERIFY(first);
        // Walk the whole focus chain once, from the first stop round to it again.
        QStringList actual{first->objectName()};
        for (QWidget* next = first->nextInFocusChain(); next != first;
             next = next->nextInFocusChain()) {
            // Only widgets inside this window that take Tab focus count; hidden later-stage
            // controls stay in the chain, which is why their names appear in the expected lists.
            if (w->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus))
                actual << next->objectName();
        }
        // Order and count must both match, so a control that loses Tab focus shortens the list and
        // fails.
        QCOMPARE(actual, order);
    }
};

QTEST_MAIN(TestLayouts)
#include "test_layouts.moc"
