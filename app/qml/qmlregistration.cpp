#include "qmlregistration.h"

#include "audiosessionmodel.h"
#include "channellistmodel.h"
#include "vstlistmodel.h"

#include <QQmlEngine>
#include <QUrl>

namespace QmlRegistration {

void registerStyle()
{
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Utils.qml")), "Utils", 1, 0, "Utils");
}

void registerChannelModels(ChannelListModel *hardware, ChannelListModel *virtualChannels, ChannelListModel *output)
{
    qmlRegisterSingletonInstance("Kavro.Models", 1, 0, "HardwareModel", hardware);
    qmlRegisterSingletonInstance("Kavro.Models", 1, 0, "VirtualModel", virtualChannels);
    qmlRegisterSingletonInstance("Kavro.Models", 1, 0, "OutputModel", output);
}

void registerListModels()
{
    qmlRegisterType<AudioSessionModel>("Kavro.Models", 1, 0, "AudioSessionModel");
    qmlRegisterType<VstListModel>("Kavro.Models", 1, 0, "VstListModel");
}

} // namespace QmlRegistration
