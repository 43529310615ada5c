#include "vstmanage.h"

#include "configmanager.h"

#include <QWindow>

VstManage::VstManage(QObject *parent)
    : QObject(parent)
{
    connect(ConfigManager::instance(), &ConfigManager::initVstList, this, &VstManage::initVstContainer);
}

void VstManage::createHostPool()
{
    emit hostPoolReady();
}

void VstManage::setMainWindow(QObject *root)
{
    if (auto *window = qobject_cast<QWindow *>(root))
        m_mainWindow = window;
}

void VstManage::closeAllVstPopups(QString channelName)
{
    emit closeAllVstPopupsRequested(channelName);
}

void VstManage::closeVstEditorHost()
{
}

void VstManage::onConnectDeviceChanged(QString deviceName)
{
    if (deviceName.isEmpty())
        emit closeAllVstPopupsRequested(QString());
    closeVstEditorHost();
}

void VstManage::initVstContainer()
{
}
