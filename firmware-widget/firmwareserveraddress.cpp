// Where the update server keeps each part's version and image.

#include "firmwareupgradewidget.h"

#include "updateserveraddress.h"

namespace VelmorixFirmwareUpgrade {

namespace {

// How the update server knows a part's firmware: the project its version is asked under and the
// number of its image file.
struct PartOnServer
{
    const char *project;
    int fileNumber;
};

PartOnServer partOnServer(DeviceModel model, bool pc)
{
    static constexpr PartOnServer parts[2][2] = {{{"N5MCU", 153}, {"N5OTG", 154}}, {{"N6MCU", 155}, {"N6OTG", 156}}};
    return parts[model == N5 ? 0 : 1][pc ? 0 : 1];
}

} // namespace

QString FirmwareUpgradeWidget::pcVersionUrl() const
{
    return UpdateServerAddress::versionQueryUrl(QLatin1String(partOnServer(m_deviceModel, true).project)).toString();
}

QString FirmwareUpgradeWidget::otgVersionUrl() const
{
    return UpdateServerAddress::versionQueryUrl(QLatin1String(partOnServer(m_deviceModel, false).project)).toString();
}

QString FirmwareUpgradeWidget::pcFirmwareDownloadUrl() const
{
    return UpdateServerAddress::fileDownloadUrl(partOnServer(m_deviceModel, true).fileNumber).toString();
}

QString FirmwareUpgradeWidget::otgFirmwareDownloadUrl() const
{
    return UpdateServerAddress::fileDownloadUrl(partOnServer(m_deviceModel, false).fileNumber).toString();
}

} // namespace VelmorixFirmwareUpgrade
