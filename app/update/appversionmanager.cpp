#include "appversionmanager.h"

#include <QDebug>

AppVersionManager::AppVersionManager(QObject *parent)
    : QObject(parent)
{
    qInfo() << "[AppVersionManager] version" << m_currentVersion;
}

void AppVersionManager::checkForUpdates()
{
    qInfo() << "[AppVersionManager] no update server configured, check skipped";
}

void AppVersionManager::setIsLanguageEnglish(bool isEnglish)
{
    if (m_isLanguageEnglish == isEnglish)
        return;
    m_isLanguageEnglish = isEnglish;
    qInfo() << "[AppVersionManager] Language changed to:" << (isEnglish ? "English" : "简体中文");
    emit isLanguageEnglishChanged();
}
