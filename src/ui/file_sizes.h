#pragma once

#include <QIdentityProxyModel>
#include <QString>

namespace Vexlock {

// A size in Russian binary units as Russian desktops write them ("35 Б", "19,53 КиБ",
// "4,66 ГиБ"): the toolkit's Russian data gives English "KiB" and an ungrammatical "байты".
QString russianFileSize(qint64 bytes);

// Shows a file system model's size column in those units. Sorting still goes to the file
// system model, so the column sorts by bytes, not by its text.
class RussianFileSizes : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override;
};

} // namespace Vexlock
