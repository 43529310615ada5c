// The downloaded images, checked before any of them is flashed.

#include "firmwareupgradewidget.h"

#include "boundedfile.h"
#include "firmwarefile.h"
#include "networking_class.h"

#include <QDebug>

namespace VelmorixFirmwareUpgrade {

// Both images as the tool will read them, and as the device will take them: a complete transfer
// (the client removes any other) that parses, whose header names the part and model it goes to
// and whose version is the one the server offered.
bool FirmwareUpgradeWidget::imagesFitTheirTargets()
{
    const int model = m_deviceModel == N6 ? FirmwareFile::kModelN6 : FirmwareFile::kModelN5;
    const struct
    {
        QString path;
        int part;
        QString version;
    } images[] = {{m_pcFirmwarePath, FirmwareFile::kPartPc, m_remotePcVersion},
                  {m_otgFirmwarePath, FirmwareFile::kPartOtg, m_remoteOtgVersion}};
    for (const auto &image : images) {
        const BoundedFile::Result file = BoundedFile::read(image.path, networking_class::imageMaxBytes);
        if (!file.ok()) {
            qDebug() << "[Upgrade] firmware image missing:" << image.path << file.error;
            return false;
        }
        const QList<QByteArray> records = FirmwareFile::parse(file.bytes);
        const QString version = FirmwareFile::versionText(records);
        if (version.isEmpty()) {
            qDebug() << "[Upgrade] firmware image unusable:" << image.path;
            return false;
        }
        const int part = FirmwareFile::headerPart(records);
        const int imageModel = FirmwareFile::headerModel(records);
        if (part != image.part || imageModel != model || image.version == networking_class::kFailureMarker
            || compareVersion(version.mid(1), image.version) != 0) {
            qDebug().noquote() << "[Upgrade] firmware image not for its target: " + image.path + " part " + QString::number(part)
                                      + " model " + QString::number(imageModel) + " version " + version + ", wanted part "
                                      + QString::number(image.part) + " model " + QString::number(model) + " version "
                                      + image.version;
            return false;
        }
    }
    return true;
}

} // namespace VelmorixFirmwareUpgrade
