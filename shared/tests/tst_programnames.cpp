/*
 * Checks how a Windows executable name becomes a bare program name: each row pairs a name with the
 * expected result, and one test body compares them.
 */
#include "programnames.h"

#include <QTest>

class TstProgramNames : public QObject
{
    Q_OBJECT
private slots:
    void programFileName_data()
    {
        QTest::addColumn<QString>("windowsName");
        QTest::addColumn<QString>("programName");
        QTest::newRow("plug-in host") << ProgramNames::kPluginHostProcess << "PluginHostProcess";
        QTest::newRow("validation worker") << ProgramNames::kVstValidationWorker << "VstValidationWorker";
        QTest::newRow("session service") << ProgramNames::kAudioSessionService << "Velmorix2_AudioSession";
        // The extension is recognised whatever its case.
        QTest::newRow("upper-case extension") << "Tool.EXE" << "Tool";
        QTest::newRow("no extension") << "tool" << "tool";
        // A name that is nothing but the extension comes back whole, so the result is never an
        // empty program name here.
        QTest::newRow("only the extension") << ".exe" << ".exe";
    }

    void programFileName()
    {
        QFETCH(QString, windowsName);
        QFETCH(QString, programName);
        QCOMPARE(ProgramNames::programFileName(windowsName), programName);
    }
};

QTEST_GUILESS_MAIN(TstProgramNames)
#include "tst_programnames.moc"
