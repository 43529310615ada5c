/*
 * Shows that choosing a language without a GUI application object only logs a warning and leaves
 * the manager at its English defaults, with no language signal sent.
 */
#include "languagemanager.h"

#include <QSignalSpy>
#include <QTest>

// A process without a GUI application object: no language can be loaded.
class LanguageManagerNoGuiTest : public QObject
{
    Q_OBJECT

private slots:
    void nothingLoadsWithoutAGuiApplication()
    {
        LanguageManager manager;
        QSignalSpy current(&manager, &LanguageManager::currentLanguageChanged);
        QSignalSpy language(&manager, &LanguageManager::languageChanged);

        QTest::ignoreMessage(QtWarningMsg, "Application instance not found");
        manager.setCurrentLanguage(QStringLiteral("简体中文"));

        QCOMPARE(current.count() + language.count(), 0);
        QCOMPARE(manager.currentLanguage(), QStringLiteral("English"));
        QCOMPARE(manager.fontFamily(), QStringLiteral("Segoe UI"));
    }
};

// The guiless main creates only a QCoreApplication, which is the condition under test; QTEST_MAIN
// would remove it.
QTEST_GUILESS_MAIN(LanguageManagerNoGuiTest)
#include "tst_languagemanagernogui.moc"
