#include "rv200_xianzhiqi_view.h"

namespace KavroFirmwareUpdata {

rv200_xianzhiqi_view::rv200_xianzhiqi_view(QWidget *parent)
    : QWidget(parent)
{
}

void rv200_xianzhiqi_view::initUI()
{
}

void rv200_xianzhiqi_view::retranslate_ui()
{
}

void rv200_xianzhiqi_view::set_values(int, int, int)
{
}

} // namespace KavroFirmwareUpdata
