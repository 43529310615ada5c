#include "audiosessionmanager.h"

AudioSessionManager::AudioSessionManager(QObject *parent)
    : QObject(parent)
{
}

AudioSessionManager::~AudioSessionManager()
{
    shutdown();
}

void AudioSessionManager::shutdown()
{
}

void AudioSessionManager::closeAllSessionPopups(QString channelName)
{
    emit closeAllSessionPopupsRequested(channelName);
}

void AudioSessionManager::onConnectDeviceChanged(QString deviceName)
{
    // a device that goes away closes every routing popup
    if (deviceName.isEmpty())
        emit closeAllSessionPopupsRequested(QString());
}
