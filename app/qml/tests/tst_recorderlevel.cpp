// The recorder bar's time and level strip (the QML files in recorderlevel/), drawn by the
// software renderer so that the test can read its pixels.
#include "qmlregistration.h"
#include "quicktestmain.h"

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { QmlRegistration::registerStyle(); }
};

VELMORIX_QUICK_TEST_MAIN(tst_recorderlevel, Setup, "app/qml/tests/recorderlevel")
#include "tst_recorderlevel.moc"
