#include "rv200_yasuoqi_view.h"

namespace KavroFirmwareUpdata {

rv200_yasuoqi_view::rv200_yasuoqi_view(QWidget *parent)
    : QWidget(parent)
{
}

void rv200_yasuoqi_view::initUI()
{
}

void rv200_yasuoqi_view::set_values(int, int, int, int, int)
{
}

} // namespace KavroFirmwareUpdata
