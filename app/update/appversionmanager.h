#pragma once

#include <QObject>
#include <QString>

// The application's own update, in the form the window uses until the update subsystem lands:
// the installed version, the language of its texts and the download error it reports. It does
// not contact a server yet.
class AppVersionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(bool isLanguageEnglish READ isLanguageEnglish NOTIFY isLanguageEnglishChanged)

public:
    static constexpr char kDefaultVersion[] = "1.0.0";

    explicit AppVersionManager(QObject *parent = nullptr);

    QString currentVersion() const { return m_currentVersion; }
    bool isLanguageEnglish() const { return m_isLanguageEnglish; }

    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void setIsLanguageEnglish(bool isEnglish);

signals:
    void isLanguageEnglishChanged();
    void downloadError(QString error);

private:
    QString m_currentVersion = QLatin1String(kDefaultVersion);
    bool m_isLanguageEnglish = true;
};
