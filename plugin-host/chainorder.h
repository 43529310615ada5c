#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace ChainOrder {

// Moves path to its place in order: before the first entry of a greater index, after equal
// ones; indexOf gives an entry's index.
void insertByIndex(QStringList &order, const QString &path, int index,
                   const std::function<int(const QString &)> &indexOf);

} // namespace ChainOrder
