// Prints the file type Qt's MIME database gives each file named, with its description in the
// locale's language, as NAME<TAB>DESCRIPTION, one file a line.
#include <QCoreApplication>
#include <QMimeDatabase>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QMimeDatabase database;
    const QStringList paths = QCoreApplication::arguments().mid(1);
    for (const QString& path : paths) {
        const QMimeType type = database.mimeTypeForFile(path);
        std::printf("%s\t%s\n", type.name().toUtf8().constData(),
                    type.comment().toUtf8().constData());
    }
    return 0;
}
