#include "widgetcontainer.h"

#include "configmanager.h"

#include <QUrl>

WidgetContainer::WidgetContainer(QObject *parent)
    : QObject(parent)
    , m_soundPadVisible(ConfigManager::instance()->soundpadVisible())
{
}

void WidgetContainer::setMainWindow(QObject *)
{
}

void WidgetContainer::setSoundPadVisible(bool visible, bool store)
{
    if (store)
        ConfigManager::instance()->setSoundpadVisible(visible);
    if (m_soundPadVisible == visible)
        return;
    m_soundPadVisible = visible;
    emit soundPadVisibleChanged();
}

void WidgetContainer::restoreSoundPadVisibleFromConfig()
{
    setSoundPadVisible(ConfigManager::instance()->soundpadVisible(), false);
}
