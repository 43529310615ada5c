/*
 * Checks how LanguageManager picks, applies and refuses a language, judged from outside by the
 * text translate() returns, the application and widget fonts, the signals and the language
 * ConfigManager holds. ConfigManager, the application font and the registry file are shared by the
 * whole process, so init() resets them before each test row and each manager test then builds its
 * own manager. Start-up rows write the stored language and the installer value first and call
 * initialize() afterwards. The last test leaves the manager out and compares the compiled
 * translation files with their .ts sources.
 */
#include "configmanager.h"
#include "languagemanager.h"
#include "testpaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QWidget>
#include <QXmlStreamReader>

#include <memory>

namespace {

// The manager is driven by these display names, and the same strings are what the global
// configuration stores. Codes such as zh_CN name the translation files.
const QString kEnglish = QStringLiteral("English");
const QString kChinese = QStringLiteral("简体中文");
const QString kSegoe = QStringLiteral("Segoe UI");
const QString kYaHei = QStringLiteral("Microsoft YaHei");
// Neither language uses this family, so an untouched font can be told from one the manager has
// set.
const QString kOtherFont = QStringLiteral("DejaVu Sans");

// a text of the menu bar that both translation files change
const char kContext[] = "WindowMenubar";
const char kSource[] = "Firmware";

// translate() returns the source text when no installed translator knows it, so the result tells
// three states apart: "Firmware" means no translation, "Firmware Updates" the English file and
// "固件升级" the Chinese one.
QString shownText() { return QCoreApplication::translate(kContext, kSource); }

QString globalFile() { return ConfigManager::instance()->globalConfigPath(); }

// Replaces the whole file, so no tail of longer, older content is left. The folder must exist
// already, because QFile does not make it; a failed open or a short write gives false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// No value when type is empty.
bool writeRegistry(const QString &type, const QVariant &data)
{
    // The file maps a key path to its values, and each value to a type and its data: REG_DWORD
    // with 2052 gives {"KAVRO:Language": {"type": "REG_DWORD", "data": 2052}}. fromVariant keeps
    // the text "2052" a JSON string and the number 2052 a JSON number, which the start-up rows
    // tell apart. With an empty type the key is still written, but holds nothing.
    QJsonObject values;
    if (!type.isEmpty())
        values.insert(QStringLiteral("KAVRO:Language"), QJsonObject{{"type", type}, {"data", QJsonValue::fromVariant(data)}});
    const QJsonObject root{{QStringLiteral("HKEY_CURRENT_USER\\Software\\KavroVelmorix2x2"), values}};
    return writeFile(qEnvironmentVariable("VELMORIX_REGISTRY"), QJsonDocument(root).toJson());
}

struct TsMessage
{
    QString context;
    QString source;
    QString translation; // empty: none
};

// The messages of a .ts source that lrelease compiles (vanished and obsolete ones are not).
QList<TsMessage> readTsFile(const QString &path, QString *language)
{
    // Walks the XML once. The context name comes before its messages, so each message copies the
    // context read last. An unreadable file gives an empty list and leaves *language as it was.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<TsMessage> messages;
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage message;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("TS")) {
            *language = xml.attributes().value(QLatin1String("language")).toString();
        } else if (name == QLatin1String("context")) {
            context.clear();
        } else if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // Starting from a fresh value keeps the source or translation of the message before
            // from leaking into this one.
            message = TsMessage{context, {}, {}};
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            // The attributes belong to the current start element, so the type is judged before
            // readElementText() moves the reader on. A message without a type, or with another one
            // such as "unfinished", counts as compiled.
            const auto type = xml.attributes().value(QLatin1String("type"));
            const bool compiled = type != QLatin1String("vanished") && type != QLatin1String("obsolete");
            // By default readElementText() raises an error on child elements, so a translation
            // with plural forms inside would end in the empty result below.
            message.translation = xml.readElementText();
            if (compiled)
                messages.append(message);
        }
    }
    // A half-read file must not pass as a short one, so a parse error drops the messages collected
    // so far. The caller treats an empty list as a failure.
    return xml.hasError() ? QList<TsMessage>() : messages;
}

} // namespace

// Qt Test runs init() before every row that a _data function supplies, and before each test
// without rows.
class LanguageManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void lookups_data();
    void lookups();
    void beforeInitialize();
    void startUpChoice_data();
    void startUpChoice();
    void switching_data();
    void switching();
    void refusedChoiceChangesNothing_data();
    void refusedChoiceChangesNothing();
    void unknownCodeIsNotLoaded();
    void applicationTexts_data();
    void applicationTexts();
    void translationFilesMatchTheirSources_data();
    void translationFilesMatchTheirSources();
};

// Must come before the first init(), because writeRegistry() takes its path from this variable.
// Without VELMORIX_TEST_TMP the file goes to the system's temporary folder.
void LanguageManagerTest::initTestCase()
{
    qputenv("VELMORIX_REGISTRY", (qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())
                                  + QStringLiteral("/language-registry.json")).toUtf8());
}

// No translator is removed here: a test that expects source texts needs the manager of the row
// before to have taken its translation along when it was destroyed.
void LanguageManagerTest::init()
{
    // a first start: no global file, no installer value, no translation, a neutral font
    QFile::remove(globalFile());
    QVERIFY(writeRegistry(QString(), QVariant()));
    // Loading has to follow the removal. A language chosen in an earlier row stays in
    // ConfigManager's memory, and the first-start rows need it gone.
    QVERIFY(ConfigManager::instance()->loadGlobalConfig());
    QApplication::setFont(QFont(kOtherFont));
}

void LanguageManagerTest::lookups_data()
{
    // An empty cell means that this direction is not asked for. "Deutsch" with an empty code
    // checks only that the name gives an empty code, and the last row does the reverse.
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("code");
    QTest::newRow("English is en_US") << kEnglish << "en_US";
    QTest::newRow("Chinese is zh_CN") << kChinese << "zh_CN";
    QTest::newRow("an unregistered name has no code") << "Deutsch" << "";
    QTest::newRow("an unregistered code has no name") << "" << "de_DE";
}

void LanguageManagerTest::lookups()
{
    QFETCH(QString, displayName);
    QFETCH(QString, code);
    LanguageManager manager;
    if (!displayName.isEmpty())
        QCOMPARE(manager.getLanguageCode(displayName), code);
    if (!code.isEmpty())
        QCOMPARE(manager.getLanguageDisplayName(code), displayName);
    // The comparison includes the order: Chinese comes first, although English is the language a
    // new manager reports.
    QCOMPARE(manager.availableLanguages(), QStringList({kChinese, kEnglish}));
}

void LanguageManagerTest::beforeInitialize()
{
    // The installer value asks for Chinese, so a constructor that already read it would show here.
    // Until initialize() runs, the manager reports English and Segoe UI but leaves the
    // application's font and texts alone.
    QVERIFY(writeRegistry("REG_DWORD", 2052));
    LanguageManager manager;
    QCOMPARE(manager.currentLanguage(), kEnglish);
    QCOMPARE(manager.fontFamily(), kSegoe);
    QCOMPARE(shownText(), QString::fromLatin1(kSource));
    QCOMPARE(QApplication::font().family(), kOtherFont);
}

void LanguageManagerTest::startUpChoice_data()
{
    QTest::addColumn<QString>("storedLanguage"); // null: no global file
    QTest::addColumn<QString>("registryType");   // empty: no value
    QTest::addColumn<QVariant>("registryData");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("warning");

    // Has to be a null string, not just an empty one, because the test uses isNull() to decide
    // whether to write a global file.
    const QString none;
    QTest::newRow("first start, installer text 2052: Chinese")
        << none << "REG_SZ" << QVariant("2052") << kChinese << kYaHei << "固件升级" << "";
    QTest::newRow("first start, installer number 2052: Chinese")
        << none << "REG_DWORD" << QVariant(2052) << kChinese << kYaHei << "固件升级" << "";
    QTest::newRow("first start, installer text 1033: English")
        << none << "REG_SZ" << QVariant("1033") << kEnglish << kSegoe << "Firmware Updates" << "";
    QTest::newRow("first start, installer number 1033: English")
        << none << "REG_DWORD" << QVariant(1033) << kEnglish << kSegoe << "Firmware Updates" << "";
    QTest::newRow("first start, no installer value: English")
        << none << "" << QVariant() << kEnglish << kSegoe << "Firmware Updates" << "";
    QTest::newRow("first start, installer number of another language: English")
        << none << "REG_DWORD" << QVariant(1041) << kEnglish << kSegoe << "Firmware Updates" << "";
    // The data is a valid language code, yet only a number counts as an installer choice, so the
    // result is English.
    QTest::newRow("first start, installer text that is no number: English")
        << none << "REG_EXPAND_SZ" << QVariant("zh_CN") << kEnglish << kSegoe << "Firmware Updates" << "";
    QTest::newRow("stored English wins over installer 2052")
        << kEnglish << "REG_DWORD" << QVariant(2052) << kEnglish << kSegoe << "Firmware Updates" << "";
    QTest::newRow("stored Chinese wins over installer 1033")
        << kChinese << "REG_SZ" << QVariant("1033") << kChinese << kYaHei << "固件升级" << "";
    // The installer value 2052 would give Chinese, so this row also shows that a refused stored
    // name does not fall back to the installer's choice.
    QTest::newRow("stored unregistered name: refused, source texts, English font")
        << "Klingon" << "REG_DWORD" << QVariant(2052) << kEnglish << kSegoe << kSource
        << "Language not supported: Klingon";
}

void LanguageManagerTest::startUpChoice()
{
    QFETCH(QString, storedLanguage);
    QFETCH(QString, registryType);
    QFETCH(QVariant, registryData);
    QFETCH(QString, language);
    QFETCH(QString, font);
    QFETCH(QString, text);
    QFETCH(QString, warning);

    if (!storedLanguage.isNull()) {
        QVERIFY(writeFile(globalFile(), QJsonDocument(QJsonObject{{"language", storedLanguage}}).toJson()));
        // init() loaded the configuration while no file existed, so the new file has to be read in
        // before the manager asks for the language.
        QVERIFY(ConfigManager::instance()->loadGlobalConfig());
    }
    QVERIFY(writeRegistry(registryType, registryData));
    // The expectation has to be set before initialize() runs. If the warning then fails to appear,
    // Qt Test fails the row.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());

    LanguageManager manager;
    manager.initialize();

    QCOMPARE(manager.currentLanguage(), language);
    QCOMPARE(manager.fontFamily(), font);
    // family() returns the family that was asked for, not the one the system found, so the fonts
    // need not be installed.
    QCOMPARE(QApplication::font().family(), font);
    QCOMPARE(shownText(), text);
    // the choice is stored in memory; the file is written only at the next save
    QCOMPARE(ConfigManager::instance()->language(), storedLanguage == "Klingon" ? storedLanguage : language);
    QCOMPARE(QFileInfo::exists(globalFile()), !storedLanguage.isNull());
}

void LanguageManagerTest::switching_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("widgetFont"); // the family the widgets start with
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("text");

    QTest::newRow("English to Chinese") << kEnglish << kChinese << kSegoe << kYaHei << "固件升级";
    QTest::newRow("Chinese to English") << kChinese << kEnglish << kYaHei << kSegoe << "Firmware Updates";
    // The widgets start in Segoe UI although Chinese is already current. They only end in
    // Microsoft YaHei if choosing the same language again is not skipped.
    QTest::newRow("Chinese chosen again runs every step again")
        << kChinese << kChinese << kSegoe << kYaHei << "固件升级";
}

void LanguageManagerTest::switching()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, widgetFont);
    QFETCH(QString, font);
    QFETCH(QString, text);

    LanguageManager manager;
    // Done before the widgets, handlers and spy exist, so that only the second switch is measured.
    manager.setCurrentLanguage(from);

    // a window with a font of its own, a child with another size, a grandchild that inherits
    auto window = std::make_unique<QWidget>();
    QFont own(widgetFont);
    own.setPointSize(11);
    window->setFont(own);
    auto *child = new QWidget(window.get());
    QFont big(widgetFont);
    big.setPointSize(20);
    child->setFont(big);
    // Has no font of its own, so it shows whether the change also reaches a widget through its
    // parent.
    auto *grandchild = new QWidget(child);
    // a widget that already has the new family keeps its whole font
    auto keeper = std::make_unique<QWidget>();
    QFont kept(font);
    kept.setPointSize(30);
    keeper->setFont(kept);

    QStringList order;
    QString languageSeen;
    QString textSeen;
    connect(&manager, &LanguageManager::currentLanguageChanged, this, [&] {
        order << "currentLanguageChanged";
        // Read inside the handler, because a check after the switch could not tell whether the new
        // value was in place when the signal went out. The text in the languageChanged handler is
        // read there for the same reason.
        languageSeen = manager.currentLanguage();
    });
    connect(&manager, &LanguageManager::fontFamilyChanged, this, [&] { order << "fontFamilyChanged"; });
    connect(&manager, &LanguageManager::languageChanged, this, [&] {
        order << "languageChanged";
        textSeen = shownText();
    });
    QSignalSpy stored(ConfigManager::instance(), &ConfigManager::globalConfigChanged);

    manager.setCurrentLanguage(to);

    QCOMPARE(order, QStringList({"currentLanguageChanged", "fontFamilyChanged", "languageChanged"}));
    QCOMPARE(languageSeen, to);
    QCOMPARE(textSeen, text);
    QCOMPARE(stored.count(), 1);
    QCOMPARE(ConfigManager::instance()->language(), to);

    const QFont applicationFont = QApplication::font();
    QCOMPARE(applicationFont.family(), font);
    // The widgets take over the application font whole: the sizes 11 and 20 set above are
    // replaced, not just the family.
    for (QWidget *w : {window.get(), child, grandchild}) {
        QCOMPARE(w->font().family(), font);
        QCOMPARE(w->font().pointSize(), applicationFont.pointSize());
    }
    QCOMPARE(keeper->font().family(), font);
    QCOMPARE(keeper->font().pointSize(), 30);
}

void LanguageManagerTest::refusedChoiceChangesNothing_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("code"); // registered with a file that is not there; empty: not registered
    QTest::addColumn<QString>("warning");

    QTest::newRow("unregistered name") << "Klingon" << "" << "Language not supported: Klingon";
    // The name passes the lookup here and the switch fails later, at loading, so this row covers a
    // refusal after the work has begun.
    QTest::newRow("translation file that does not load")
        << "Deutsch" << "de_DE" << "Failed to load translation file: :/translations/app_de_DE.qm";
}

void LanguageManagerTest::refusedChoiceChangesNothing()
{
    QFETCH(QString, displayName);
    QFETCH(QString, code);
    QFETCH(QString, warning);

    LanguageManager manager;
    if (!code.isEmpty())
        manager.addLanguage(code, displayName, QStringLiteral(":/translations/app_%1.qm").arg(code));
    // Starts from Chinese because English is the default: a refusal that fell back to the default
    // would otherwise look like no change.
    manager.setCurrentLanguage(kChinese);

    QSignalSpy current(&manager, &LanguageManager::currentLanguageChanged);
    QSignalSpy fonts(&manager, &LanguageManager::fontFamilyChanged);
    QSignalSpy language(&manager, &LanguageManager::languageChanged);
    QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
    manager.setCurrentLanguage(displayName);

    // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent.
    QCOMPARE(current.count() + fonts.count() + language.count(), 0);
    QCOMPARE(manager.currentLanguage(), kChinese);
    QCOMPARE(manager.fontFamily(), kYaHei);
    QCOMPARE(QApplication::font().family(), kYaHei);
    QCOMPARE(ConfigManager::instance()->language(), kChinese);
    // the Chinese texts stay
    QCOMPARE(shownText(), QStringLiteral("固件升级"));
}

void LanguageManagerTest::unknownCodeIsNotLoaded()
{
    LanguageManager manager;
    QTest::ignoreMessage(QtWarningMsg, "Language code not found: de_DE");
    // Calls the loading step directly with a code, past the display name check, and so meets a
    // different warning from setCurrentLanguage().
    QVERIFY(!manager.loadTranslation(QStringLiteral("de_DE")));
    QCOMPARE(shownText(), QString::fromLatin1(kSource));
}

void LanguageManagerTest::applicationTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");

    QTest::newRow("English rewords a menu text") << kEnglish << kContext << kSource << "Firmware Updates";
    QTest::newRow("English keeps a text it does not translate") << kEnglish << kContext << "Channels" << "Channels";
    QTest::newRow("Chinese menu text") << kChinese << kContext << kSource << "固件升级";
    // The translation ends in a blank, and the exact comparison makes sure it survives compiling
    // and loading.
    QTest::newRow("Chinese with a full-width colon and a blank") << kChinese << "AsioInfoLayout" << "Input:" << "输入： ";
    QTest::newRow("Chinese with a line break")
        << kChinese << kContext
        << "Provides a transparent driver path for DAW routing. Prevents overlapping audio signals by silencing the Velmorix mixer."
        << "Velmorix 所携带的驱动目前按仅供您的 DAW 软件使用。软件混音器已被禁用，以防止音频重\n复。请在您的 DAW 中管理所有路由和设置，或切换音频模式以退出独占模式。";
}

void LanguageManagerTest::applicationTexts()
{
    QFETCH(QString, language);
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, shown);

    LanguageManager manager;
    manager.setCurrentLanguage(language);
    // translate() takes plain char pointers, so the bytes are kept in named variables that outlive
    // both calls.
    const QByteArray c = context.toUtf8();
    const QByteArray s = source.toUtf8();
    QCOMPARE(QCoreApplication::translate(c.constData(), s.constData()), shown);

    // at quit the translation goes, and with it every translated text
    manager.unloadTranslation();
    QCOMPARE(QCoreApplication::translate(c.constData(), s.constData()), source);
}

void LanguageManagerTest::translationFilesMatchTheirSources_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("Chinese") << "zh_CN";
    QTest::newRow("English") << "en_US";
}

// Each compiled file in the resources holds exactly what its .ts source says.
void LanguageManagerTest::translationFilesMatchTheirSources()
{
    QFETCH(QString, code);

    QString tsLanguage;
    const QList<TsMessage> messages =
        readTsFile(TestPaths::sourceFile("app/qml/translations/app_%1.ts").arg(code), &tsLanguage);
    QVERIFY(!messages.isEmpty());
    QCOMPARE(tsLanguage, code);

    // Never installed in the application, so its answers come from this one file alone and not
    // from a translation a manager has loaded.
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/translations/app_%1.qm").arg(code)));
    QCOMPARE(translator.language(), code);
    int translated = 0;
    for (const TsMessage &m : messages) {
        const QByteArray context = m.context.toUtf8();
        const QByteArray source = m.source.toUtf8();
        // For a message without a translation translate() returns a null string, which compares
        // equal to the empty text from the .ts file.
        QCOMPARE(translator.translate(context.constData(), source.constData()), m.translation);
        translated += m.translation.isEmpty() ? 0 : 1;
    }
    // If no message had a translation, the loop would only have compared empty with empty and
    // proved nothing.
    QVERIFY(translated > 0);
}

// Creates the application object before the tests run; fonts, widgets and installed translators
// depend on it.
QTEST_MAIN(LanguageManagerTest)
#include "tst_languagemanager.moc"
