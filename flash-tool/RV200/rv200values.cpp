/*
 * Converts raw device values to dB and changes one shared list entry by copying the list and
 * setting it whole.
 */
#include "rv200values.h"

namespace KavroFirmwareUpdata {

int decibelsOf(int raw)
{
    return (raw - 2000) / 10; // integer division cuts toward zero
}

void storeAt(SharedValue<QList<int>> &values, qsizetype index, int value)
{
    QList<int> list = values.get();
    if (index < 0 || index >= list.size())
        return;
    list[index] = value;
    values.set(list);
}

} // namespace KavroFirmwareUpdata
