#pragma once

// Qt Quick Test's main with a setup object, the test's QML files read from a folder of the
// checkout found at run time (relative to it, e.g. "app/qml/tests/controls").
#include "testpaths.h"

#include <QtQuickTest>

#define VELMORIX_QUICK_TEST_MAIN(name, SetupClass, qmlFolder)                                       \
    int main(int argc, char **argv)                                                                 \
    {                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                  \
        SetupClass setup;                                                                           \
        const QByteArray folder = TestPaths::sourceFile(QStringLiteral(qmlFolder)).toLocal8Bit();   \
        return quick_test_main_with_setup(argc, argv, #name, folder.constData(), &setup);           \
    }
