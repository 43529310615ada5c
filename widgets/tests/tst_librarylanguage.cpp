// The library's one language per process: the stored value, the translation it installs, the
// application font, and the retranslation of the library's widgets.
#include "mainparametersettingwidget.h"
#include "velmorixcustomlibrary.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace VelmorixCustomLibrary;

class TstLibraryLanguage : public QObject
{
    Q_OBJECT
private slots:
    void startsInChinese();
    void languages_data();
    void languages();
    void englishTwiceInstallsOneTranslator();
};

void TstLibraryLanguage::startsInChinese()
{
    QCOMPARE(getCurrentLanguage(), Chinese);
    QCOMPARE(QCoreApplication::translate("VelmorixCustomLibrary::MainParameterSettingWidget", "控制面板"),
             QStringLiteral("控制面板"));
}

void TstLibraryLanguage::languages_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("title");
    QTest::newRow("English") << 1 << QStringLiteral("Segoe UI") << QStringLiteral("Control Panel");
    QTest::newRow("Chinese") << 0 << QStringLiteral("Microsoft YaHei") << QStringLiteral("控制面板");
    QTest::newRow("any other value is English") << 2 << QStringLiteral("Segoe UI") << QStringLiteral("Control Panel");
}

void TstLibraryLanguage::languages()
{
    QFETCH(int, language);
    QFETCH(QString, font);
    QFETCH(QString, title);
    MainParameterSettingWidget panel;
    setLanguage(Language(language));
    QCOMPARE(int(getCurrentLanguage()), language);
    QCOMPARE(QApplication::font().family(), font);
    // a widget that already exists retranslates itself
    QCOMPARE(panel.findChild<QLabel *>()->text(), title);
    setLanguage(Chinese);
}

void TstLibraryLanguage::englishTwiceInstallsOneTranslator()
{
    setLanguage(English);
    setLanguage(English);
    const char *context = "VelmorixCustomLibrary::MainParameterSettingWidget";
    QCOMPARE(QCoreApplication::translate(context, "控制面板"), QStringLiteral("Control Panel"));
    // had the first been left installed, its texts would stay English
    setLanguage(Chinese);
    QCOMPARE(QCoreApplication::translate(context, "控制面板"), QStringLiteral("控制面板"));
    QCOMPARE(getCurrentLanguage(), Chinese);
}

QTEST_MAIN(TstLibraryLanguage)
#include "tst_librarylanguage.moc"
