/*
 * Publishes QML types and ready-made objects to the process-wide QML type registry, where any
 * engine's files can import them by module name. The channel models come in as finished objects,
 * while the list models are registered as types that QML creates for itself.
 */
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
    // The QML engine does not take ownership of these instances, so the caller must keep all three
    // alive for as long as QML can use them.
    qmlRegisterSingletonInstance("Kavro.Models", 1, 0, "HardwareModel", hardware);
    qmlRegisterSingletonInstance("Kavro.Models", 1, 0, "VirtualModel", virtualChannels);
    qmlRegisterSingletonInstance("Kavro.Models", 1, 0, "OutputModel", output);
    // the roles, so that a view can tell a level change from any other change of a row
    qmlRegisterUncreatableMetaObject(ChannelListModel::staticMetaObject, "Kavro.Models", 1, 0, "ChannelRoles",
                                     QStringLiteral("the channel models' roles only"));
}

void registerListModels()
{
    qmlRegisterType<AudioSessionModel>("Kavro.Models", 1, 0, "AudioSessionModel");
    qmlRegisterType<VstListModel>("Kavro.Models", 1, 0, "VstListModel");
}

} // namespace QmlRegistration
