/*
 * Turns byte counts into Russian binary-unit text and puts that text in a file system model's size
 * column through an identity proxy. Other columns, other roles, empty folder cells and sources
 * that are not a QFileSystemModel pass through as the source gives them.
 */
#include "ui/file_sizes.h"

#include <QFileSystemModel>
#include <QLocale>

#include <array>
#include <bit>
#include <cmath>

namespace Vexlock {

namespace {

constexpr int SizeColumn = 1;

} // namespace

QString russianFileSize(qint64 bytes)
{
    // Up to exbibytes: a qint64 holds no more.
    static const std::array<QString, 7> units = {
        QStringLiteral("Б"),   QStringLiteral("КиБ"), QStringLiteral("МиБ"), QStringLiteral("ГиБ"),
        QStringLiteral("ТиБ"), QStringLiteral("ПиБ"), QStringLiteral("ЭиБ")};
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // The power is the bit length minus one, divided by ten. For example, 20000 bytes has a bit
    // length of 15, so the power is (15 − 1) / 10 = 1, and 20000 / 1024 gives "19,53 КиБ". Zero,
    // negative and sub-1024 counts give a power of 0 and are shown as whole bytes.
    const int power = bytes > 0 ? (std::bit_width(quint64(bytes)) - 1) / 10 : 0;
    if (power == 0)
        return russian.toString(bytes) + u' ' + units[0];
    const double amount = double(bytes) / std::pow(1024.0, power);
    return russian.toString(amount, 'f', 2) + u' ' + units[size_t(power)];
}

QVariant RussianFileSizes::data(const QModelIndex& index, int role) const
{
    QVariant shown = QIdentityProxyModel::data(index, role);
    if (index.column() != SizeColumn || (role != Qt::DisplayRole && role != Qt::EditRole))
        return shown;
    // Folders show no size; that empty cell stays.
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files || shown.toString().isEmpty())
        return shown;
    // The size comes as bytes from the source model rather than from parsing the displayed text.
    return russianFileSize(files->size(mapToSource(index)));
}

} // namespace Vexlock
