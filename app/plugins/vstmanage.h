#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWindow;

// The plug-in chains' manager, in the form the window and the mixer use until the plug-in
// subsystem lands: the popups' close requests, the main window, and a host pool that is
// reported ready without hosts yet.
class VstManage : public QObject
{
    Q_OBJECT

public:
    explicit VstManage(QObject *parent = nullptr);

    void createHostPool();
    void setMainWindow(QObject *root);
    Q_INVOKABLE void closeAllVstPopups(QString channelName = QString());
    Q_INVOKABLE void closeVstEditorHost();

signals:
    void closeAllVstPopupsRequested(QString channelName);
    void hostPoolReady();

public slots:
    void onConnectDeviceChanged(QString deviceName);
    void initVstContainer();

private:
    QPointer<QWindow> m_mainWindow;
};
