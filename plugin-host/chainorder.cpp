/*
 * Repositions one path by removing it first, so that its old entry takes no part in the scan for
 * the new place.
 */
#include "chainorder.h"

namespace ChainOrder {

void insertByIndex(QStringList &order, const QString &path, int index,
                   const std::function<int(const QString &)> &indexOf)
{
    order.removeOne(path);
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (indexOf(order.at(i)) > index) {
            order.insert(i, path);
            return;
        }
    }
    order.append(path);
}

} // namespace ChainOrder
