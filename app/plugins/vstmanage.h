#pragma once

#include "validationoutput.h"
#include "vstinfo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWindow;
class VstHostProxy;

// The validation workers' time limit, in milliseconds: a worker that has not ended after
// base + perPath x its share is killed. Tests shorten it here.
struct VstValidationTiming
{
    int baseLimitMs = 30000;
    int perPathLimitMs = 15000;
};

// The application's one plug-in manager ("vstManager" in QML): the validated plug-ins of the
// current device model, the pool of three plug-in host proxies, the validation of newly chosen
// plug-ins by worker processes, and the closing of the plug-in popups and editors.
// Everything runs on the GUI thread except the filtering of the stored list.
class VstManage : public QObject
{
    Q_OBJECT

public:
    static inline VstValidationTiming validationTiming;
    static constexpr int kMaxValidationWorkers = 4;

    // The file dialog: caption, start folder and filter in, the chosen files out. Tests answer it.
    using FileDialog = std::function<QStringList(const QString &caption, const QString &folder, const QString &filter)>;
    // Runs on the filter thread of list request n before it filters; tests hold requests back.
    static inline std::function<void(quint64 request)> listFilterGate;

    explicit VstManage(QObject *parent = nullptr);
    ~VstManage() override;

    void setMainWindow(QObject *window);
    quint64 mainWindowHandle() const { return m_mainWindowHandle; }
    void startUp();
    void createHostPool();
    QString hostKeyForChannel(const QString &channelName) const;
    VstHostProxy *hostForChannel(const QString &channelName) const;
    QList<VstInfo> vstList() const { return m_vstList; }
    void enqueueValidationRequests(const QStringList &paths);
    void setFileDialog(FileDialog dialog);

    Q_INVOKABLE void openVstFileDialog();
    Q_INVOKABLE void closeAllVstPopups(QString channelName = QString());
    Q_INVOKABLE void closeVstEditorHost();

signals:
    void vstListInited(QList<VstInfo> list);
    void vstListUpdated(VstInfo vstInfo);
    void removeVst(QString path);
    void closeAllVstPopupsRequested(QString channelName);
    void hostPoolReady();

public slots:
    void onRemoveVst(QString path);
    void initVstContainer();
    void refreshCrashVstStateFromMarker();
    void onConnectDeviceChanged(QString deviceName);
    void onMainWindowDestroyed();
    void dispatchValidationWorkers();
    void onValidationWorkerStarted();
    void onValidationWorkerOutput();
    void onValidationWorkerError(QProcess::ProcessError error);
    void onValidationWorkerFinished(int exitCode, QProcess::ExitStatus exitStatus);

private slots:
    void takeFilteredLists();

private:
    struct FilteredLists;
    void applyFilteredList(quint64 request, const QList<VstInfo> &list);
    void startValidationWorker(const QStringList &share);
    void handleValidationLine(QProcess *worker, const QByteArray &line, bool logInvalidJson);
    void handleValidationResult(QProcess *worker, const QString &path, bool valid);
    void forgetWorker(QProcess *worker);
    void scheduleDispatch();
    void rebuildPathIndex();
    QString validationWorkerPath() const;

    QPointer<QWindow> m_mainWindow;
    quint64 m_mainWindowHandle = 0;
    QList<VstInfo> m_vstList;
    QHash<QString, int> m_vstPathIndex;
    QHash<QString, VstHostProxy *> m_hostPool;
    FileDialog m_fileDialog;
    quint64 m_listRequest = 0; // the newest list initialisation; only its result is applied
    std::shared_ptr<FilteredLists> m_filtered; // shared with the filter threads

    QStringList m_pendingValidation;
    QSet<QString> m_validatingKeys;
    QHash<QProcess *, ValidationOutput> m_workerOutput;
    QHash<QProcess *, QByteArray> m_workerInput;
    QHash<QProcess *, QStringList> m_workerPaths;
    int m_runningWorkers = 0;
};
