#pragma once

// For tests that drive the application's chain model (they link its library): a plug-in's
// record as the store keeps it, and a plug-in's row in a model.
#include "vstinfo.h"
#include "vstlistmodel.h"

#include <QFileInfo>
#include <QString>

namespace VstListModelTesting {

inline VstInfo record(const QString &path)
{
    VstInfo info;
    info.vstName = QFileInfo(path).completeBaseName();
    info.vstFilePath = path;
    return info;
}

// -1 when the model has no row for the path.
inline int rowOf(const VstListModel &model, const QString &path)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.get(row).value("vstFilePath").toString() == path)
            return row;
    return -1;
}

} // namespace VstListModelTesting
