#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QApplication;
class QGuiApplication;
class QTranslator;

// The user-interface language of the main application (Simplified Chinese or English): the
// installed translation, the font family that suits it, and the choice kept in the
// configuration store. At the first start the installer's choice in the registry decides.
// GUI thread only.
class LanguageManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentLanguage READ currentLanguage WRITE setCurrentLanguage NOTIFY currentLanguageChanged)
    Q_PROPERTY(QStringList availableLanguages READ availableLanguages CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY fontFamilyChanged)

public:
    static constexpr char kEnglishCode[] = "en_US";
    static constexpr char kChineseCode[] = "zh_CN";
    static constexpr char kEnglishName[] = "English";
    static constexpr char kChineseName[] = "简体中文";
    static constexpr char kEnglishFont[] = "Segoe UI";
    static constexpr char kChineseFont[] = "Microsoft YaHei";

    // The installer's language: a value under HKEY_CURRENT_USER, as a Windows language id.
    static constexpr char kInstallerKey[] = "Software\\KavroVelmorix2x2";
    static constexpr char kInstallerValue[] = "KAVRO:Language";
    static constexpr int kInstallerChinese = 2052;
    static constexpr int kInstallerEnglish = 1033;

    explicit LanguageManager(QObject *parent = nullptr);

    QString currentLanguage() const;
    // A display name of availableLanguages(); anything else is refused with a warning.
    void setCurrentLanguage(const QString &displayName);
    QStringList availableLanguages() const;
    QString fontFamily() const;

    Q_INVOKABLE QString getLanguageCode(const QString &displayName) const;
    Q_INVOKABLE QString getLanguageDisplayName(const QString &code) const;
    // The start-up choice: the stored language, or the installer's when nothing is stored yet.
    Q_INVOKABLE void initialize();

    // Installs the translation of a registered language; a file that does not load leaves the
    // translation that was installed before.
    bool loadTranslation(const QString &code);
    void unloadTranslation();
    // Puts fontFamily() on the application font and on every widget that has another family.
    void applyFontFamily();
    void addLanguage(const QString &code, const QString &displayName, const QString &translationFile);

signals:
    void currentLanguageChanged();
    void languageChanged();
    void fontFamilyChanged();

private:
    struct Language
    {
        QString code;
        QString displayName;
        QString translationFile;
    };

    const Language *languageByCode(const QString &code) const;

    QTranslator *m_translator;
    QGuiApplication *m_guiApplication;
    QApplication *m_widgetsApplication;
    QString m_currentCode = QLatin1String(kEnglishCode);
    QList<Language> m_languages;
    QHash<QString, Language> m_byDisplayName;
};
