// The recorder bar's time and level strip (the QML files in recorderlevel/), drawn by the
// software renderer so that the test can read its pixels.
#include "qmlregistration.h"

#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { QmlRegistration::registerStyle(); }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_recorderlevel, Setup)
#include "tst_recorderlevel.moc"
