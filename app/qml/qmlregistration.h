#pragma once

class ChannelListModel;

// The QML types the main window's files import; made once per process, before the first
// QML load.
namespace QmlRegistration {

// The style singleton "Utils" 1.0, from "qrc:/Utils.qml".
void registerStyle();
// The three channel list models as the singletons HardwareModel, VirtualModel and OutputModel
// of "Kavro.Models" 1.0.
void registerChannelModels(ChannelListModel *hardware, ChannelListModel *virtualChannels, ChannelListModel *output);
// The creatable list models of "Kavro.Models" 1.0: AudioSessionModel (a routing popup's list)
// and VstListModel (a plug-in popup's chain).
void registerListModels();

} // namespace QmlRegistration
