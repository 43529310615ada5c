/*
 * Switches the user-interface language by replacing the installed Qt translator, then the fonts,
 * then the stored setting. A start-up choice or a display name from the interface ends in
 * setCurrentLanguage(), which looks up the name, has loadTranslation() swap the translator and
 * signals once the rest is in place. The current code is the shared state: the font family and the
 * reported language derive from it. The configuration store must have loaded its global settings
 * before initialize() reads them.
 */
#include "languagemanager.h"

#include "configmanager.h"
#include "registry.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QPointer>
#include <QTranslator>
#include <QWidget>
#include <QtEndian>

namespace {

QString translationFile(const char *code)
{
    return QStringLiteral(":/translations/app_%1.qm").arg(QLatin1String(code));
}

// The installer's language value read as Windows programs read it: as text and as a number,
// whichever type it was written with.
QString installerLanguage()
{
    // English is the answer for each failure: no key, no value, or data that is not a usable
    // number.
    const QString english = QString::fromUtf8(LanguageManager::kEnglishName);
    RegistryKey key;
    if (key.open(RegistryKey::CurrentUser, QLatin1String(LanguageManager::kInstallerKey)) != RegistryKey::kSuccess)
        return english;
    quint32 type = RegistryKey::kTypeNone;
    QByteArray data;
    if (!key.value(QLatin1String(LanguageManager::kInstallerValue), &type, &data))
        return english;

    bool isNumber = false;
    qint64 number = 0;
    if (type == RegistryKey::kTypeString || type == RegistryKey::kTypeExpandString) {
        // The size is in bytes and UTF-16 units take two, hence the halving.
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2);
        // Registry text may carry its terminating null; left in, it would make the number
        // conversion fail.
        const qsizetype terminator = text.indexOf(QChar(0));
        if (terminator >= 0)
            text.truncate(terminator);
        number = text.toLongLong(&isNumber);
    } else if (type == RegistryKey::kTypeDword && data.size() >= 4) {
        // A DWORD is stored low byte first: bytes 04 08 00 00 give 0x0804, which is 2052, the same
        // result as the text "2052".
        number = qFromLittleEndian<quint32>(data.constData());
        isNumber = true;
    }

    if (isNumber && number == LanguageManager::kInstallerChinese)
        return QString::fromUtf8(LanguageManager::kChineseName);
    return english; // 1033, or anything else
}

} // namespace

// The application pointers are taken once here, so the application object must exist first; with
// none, loadTranslation() refuses. The empty translator gives the first swap something to remove
// and delete.
LanguageManager::LanguageManager(QObject *parent)
    : QObject(parent)
    , m_translator(new QTranslator(this))
    , m_guiApplication(qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    , m_widgetsApplication(qobject_cast<QApplication *>(QCoreApplication::instance()))
{
    // The order of registration is the order availableLanguages() returns.
    addLanguage(QLatin1String(kChineseCode), QString::fromUtf8(kChineseName), translationFile(kChineseCode));
    addLanguage(QLatin1String(kEnglishCode), QString::fromUtf8(kEnglishName), translationFile(kEnglishCode));
}

QString LanguageManager::currentLanguage() const
{
    const Language *language = languageByCode(m_currentCode);
    return language ? language->displayName : QString::fromUtf8(kEnglishName);
}

void LanguageManager::setCurrentLanguage(const QString &displayName)
{
    const auto it = m_byDisplayName.constFind(displayName);
    if (it == m_byDisplayName.constEnd()) {
        qWarning().noquote() << "Language not supported:" << displayName;
        return;
    }
    const Language language = it.value();
    // A failed load returns before the code, the store or a signal is touched, so the former
    // language stays in force.
    if (!loadTranslation(language.code))
        return;

    // Set before applyFontFamily(), because fontFamily() picks the font by this code.
    m_currentCode = language.code;
    ConfigManager::instance()->setLanguage(language.displayName);
    applyFontFamily();

    // Emitted last, so that receivers reading the language or font, or retranslating, meet the new
    // state. Choosing the current language again also reloads and emits.
    emit currentLanguageChanged();
    emit fontFamilyChanged();
    emit languageChanged();
}

QStringList LanguageManager::availableLanguages() const
{
    QStringList names;
    for (const Language &language : m_languages)
        names << language.displayName;
    return names;
}

QString LanguageManager::fontFamily() const
{
    return QString::fromUtf8(m_currentCode == QLatin1String(kChineseCode) ? kChineseFont : kEnglishFont);
}

QString LanguageManager::getLanguageCode(const QString &displayName) const
{
    // An unknown name yields an empty code, from the default-constructed entry.
    return m_byDisplayName.value(displayName).code;
}

QString LanguageManager::getLanguageDisplayName(const QString &code) const
{
    const Language *language = languageByCode(code);
    return language ? language->displayName : QString();
}

void LanguageManager::initialize()
{
    ConfigManager *config = ConfigManager::instance();
    QString displayName = config->language();
    // The store reports English even when nothing was saved, so only the file's existence tells a
    // real choice from the default.
    const bool stored = QFileInfo::exists(config->globalConfigPath());
    if (displayName.isEmpty() || !stored)
        displayName = installerLanguage();

    setCurrentLanguage(displayName);

    // a refused language still gets the font of the current one
    if (m_widgetsApplication && QApplication::font().family() != fontFamily())
        applyFontFamily();
}

// Swaps the translator only; the current code, the store and the fonts are left to
// setCurrentLanguage().
bool LanguageManager::loadTranslation(const QString &code)
{
    if (!m_guiApplication) {
        qWarning("Application instance not found");
        return false;
    }
    const Language *language = languageByCode(code);
    if (!language) {
        qWarning().noquote() << "Language code not found:" << code;
        return false;
    }

    // Loaded into a fresh translator, so that a file that does not load leaves the texts of
    // the current language in place rather than the untranslated source texts.
    auto *translator = new QTranslator(this);
    if (!translator->load(language->translationFile)) {
        qWarning().noquote() << "Failed to load translation file:" << language->translationFile;
        delete translator;
        return false;
    }
    QCoreApplication::removeTranslator(m_translator);
    delete m_translator;
    // Reassigned before installing, since installTranslator() sends language-change events whose
    // handlers run at once.
    m_translator = translator;
    QCoreApplication::installTranslator(m_translator);
    qDebug().noquote() << "Language switched to:" << language->displayName
                       << QStringLiteral("(%1)").arg(language->code);
    return true;
}

void LanguageManager::unloadTranslation()
{
    if (m_guiApplication)
        QCoreApplication::removeTranslator(m_translator);
}

void LanguageManager::applyFontFamily()
{
    if (!m_guiApplication || !m_widgetsApplication)
        return;

    const QString family = fontFamily();
    QFont applicationFont = QApplication::font();
    if (applicationFont.family() != family) {
        applicationFont.setFamily(family);
        QApplication::setFont(applicationFont);
    }

    const QWidgetList all = QApplication::allWidgets();
    QList<QPointer<QWidget>> widgets(all.cbegin(), all.cend()); // an event handler may delete one
    for (const QPointer<QWidget> &widget : widgets) {
        // Tested when the widget's turn comes: an earlier handler may have deleted it, or an
        // ancestor's pass may have given it the font already.
        if (!widget || widget->font().family() == family)
            continue;
        QEvent applicationFontChange(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(widget, &applicationFontChange);
        QEvent fontChange(QEvent::FontChange);
        QCoreApplication::sendEvent(widget, &fontChange);
        // Either event just sent may have deleted this widget, so the guarded pointer is checked
        // again before use.
        if (!widget)
            continue;
        widget->setFont(applicationFont);
        // The search is recursive, so the whole subtree gets the font.
        const QList<QWidget *> below = widget->findChildren<QWidget *>();
        for (QWidget *child : below)
            child->setFont(applicationFont);
        widget->updateGeometry();
        widget->update();
    }
}

void LanguageManager::addLanguage(const QString &code, const QString &displayName, const QString &translationFile)
{
    const Language language{code, displayName, translationFile};
    m_languages.append(language);
    m_byDisplayName.insert(displayName, language);
}

// The pointer refers into m_languages and holds only until addLanguage() appends again; null means
// an unregistered code.
const LanguageManager::Language *LanguageManager::languageByCode(const QString &code) const
{
    for (const Language &language : m_languages) {
        if (language.code == code)
            return &language;
    }
    return nullptr;
}
