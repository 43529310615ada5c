// The basic controls in Qt Quick Test, with the style singleton and a real `Resize` object,
// as the main window has them.
#include "qmlregistration.h"
#include "quicktestmain.h"
#include "resizeqmlwindow.h"

#include <QQmlContext>
#include <QQmlEngine>

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { QmlRegistration::registerStyle(); }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        auto *resize = new ResizeQmlWindow(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("Resize"), resize);
        // the press detector needs the window; the tests hand it over through this object
        engine->rootContext()->setContextProperty(QStringLiteral("windowSetter"), this);
        m_resize = resize;
    }

    Q_INVOKABLE void setResizeWindow(QObject *window)
    {
        if (m_resize)
            m_resize->setWindow(qobject_cast<QWindow *>(window));
    }

private:
    QPointer<ResizeQmlWindow> m_resize;
};

VELMORIX_QUICK_TEST_MAIN(tst_qmlcontrols, Setup, "app/qml/tests/controls")
#include "tst_qmlcontrols.moc"
