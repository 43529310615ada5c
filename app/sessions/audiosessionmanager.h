#pragma once

#include <QObject>
#include <QString>

// The per-application routing's front end, in the form the window and the mixer use until the
// routing subsystem lands: the popups' close requests and the user messages it relays. It
// starts no service yet.
class AudioSessionManager : public QObject
{
    Q_OBJECT

public:
    explicit AudioSessionManager(QObject *parent = nullptr);
    ~AudioSessionManager() override;

    void shutdown();
    Q_INVOKABLE void closeAllSessionPopups(QString channelName = QString());

signals:
    void closeAllSessionPopupsRequested(QString channelName);
    void sendMessage(QString type, QString message);

public slots:
    void onConnectDeviceChanged(QString deviceName);
};
