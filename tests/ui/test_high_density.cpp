/*
 * Checks that, with the scale factor set to 2, each created top-level window with a background
 * keeps 300 by 400 logical pixels and draws its background and browse glyph at a device pixel
 * ratio of 2.
 */
#include "app/window_registry.h"
#include "filecrypt/encrypt_file_window.h"
#include "window_test_support.h"

#include <QApplication>
#include <QLabel>

using namespace TestSupport;

// On a screen of twice the density the windows keep their layout in logical pixels and draw
// their pictures from the @2x files.
class TestHighDensity : public QObject
{
    Q_OBJECT

private slots:
    void picturesAreSharp()
    {
        Vexlock::createWindows();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isWindow() && window->inherits("QFileDialog"))
                continue;
            auto* image = window->findChild<QLabel*>(QStringLiteral("Image1"));
            if (!image)
                continue;
            QCOMPARE(window->size(), QSize(300, 400));
            QCOMPARE(image->pixmap().devicePixelRatio(), 2.0);
            // A 776 by 820 pixmap at ratio 2 covers 388 by 410 logical pixels.
            QCOMPARE(image->pixmap().size(), QSize(776, 820));
            QCOMPARE(image->pixmap().deviceIndependentSize(), QSizeF(388, 410));
        }
        auto* browse = child<QPushButton>(Form7, "BitBtn1");
        const QPixmap glyph = browse->icon().pixmap(browse->iconSize(), 2.0);
        QCOMPARE(glyph.devicePixelRatio(), 2.0);
        Vexlock::destroyWindows();
    }
};

int main(int argc, char* argv[])
{
    // Set before the QApplication exists, because the scale factor is read when the application
    // starts.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHighDensity test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_high_density.moc"
