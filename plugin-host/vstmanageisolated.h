#pragma once

#include "nativewindows.h"
#include "vsteditorhostwidget.h"
#include "vsteditorqueries.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class NamedLock;
class VstEditorAccess;


// The editor manager of a host: shows the editor of at most one plug-in at a time in a window of
// its own, owned by the main application's window, and holds a lock per owner window and plug-in
// file so that no two hosts show the same plug-in for one owner. Main thread, except the two
// queries, which the worker asks from its own thread.
class VstManageIsolated : public QObject, public VstEditorQueries
{
    Q_OBJECT

public:
    using WindowId = NativeWindows::WindowId;

    static constexpr qint64 kDebounceMs = 1200;           // a repeated request for one file within this is ignored
    static constexpr int kContentMarginDip = 24;          // window size = content + margin (+ title bar)
    static constexpr double kBaseOffsetPerScale = 10.0;   // editor offset in the container, per unit of scale
    static constexpr double kCalibrationMinRatio = 1.35;  // container/editor ratio that means a mis-scaled editor
    static constexpr double kCalibrationMaxScaleGap = 0.45;
    static constexpr char kLockPrefix[] = "KavroVstEditor_";
    static constexpr char kDefaultApplicationId[] = "com.kavro.velmorix2x2";

    // Null: the VstHost library and the running platform's native windows.
    explicit VstManageIsolated(VstEditorAccess *editors = nullptr, NativeWindows *windows = nullptr,
                               QObject *parent = nullptr);
    ~VstManageIsolated() override;

    // Any thread: answers of one consistent moment.
    qint64 getVstHandle(const QString &path) const override;
    bool isVstWindowOpen(const QString &path) const override;

    VstEditorHostWidget *editorWindow() const { return m_editorWindow; }
    quint64 latestOpenRequestId() const { return m_latestOpenRequestId; }
    bool holdsEditorLock() const { return m_editorLock != nullptr; }
    QString lockKey() const { return m_lockKey; }
    QHash<QString, qintptr> vstIdHash() const { return m_vstIdHash; }

    // The key of the editor lock for an owner window and a plug-in file.
    static QString editorLockKey(const QString &path, WindowId owner);
    // Unit conversions at a scale (px per DIP): at least 1, rounded half away from zero.
    static int dipToPx(int value, double scale);
    static int pxToDip(int value, double scale);
    // Top-left corner of a window of this size centred over the owner, kept on the screen.
    static QPoint placementOver(const QRect &owner, const QSize &window, const QSize &screen);
    // Offset of the editor in a container of embedPx for an editor of editorPx (0 x 0: unknown).
    static QPoint editorOffset(double scale, const QSize &embedPx, const QSize &editorPx);

signals:
    void addVstId(const QString &path, qintptr vstId);
    void editorClosed(qintptr vstId);
    void editorSizeChanged(int width, int height);

public slots:
    void openVstEditorView(const QString &path, const QString &vstPluginName);
    void closeVstEditorView(qulonglong requestId);
    void closeVstEditorView();
    void onUpdataVstIdHash(const QHash<QString, qintptr> &vstList);
    void setParentHWND(qulonglong requestId, const QString &path, qint64 parentHWND);
    void onRemoveVstPlugin(qintptr vstId);
    void resetSessionState();

private:
    enum class LockHeld { Release, Keep };

    double displayScale();
    int dipToPx(int value) { return dipToPx(value, displayScale()); }
    int pxToDip(int value) { return pxToDip(value, displayScale()); }
    void ensureEditorWindow();
    WindowId windowHandle() const;
    void resizeForContent(int width, int height);
    void bringWindowToFront();
    void setOwnerAndPlace(WindowId parent);
    qint64 lookUpOrLoad(const QString &path);
    void sizeFromEditor(qint64 handle, const char *operation, const QString &path, int *width, int *height);
    WindowId readEmbedHandle(bool warn);
    QPoint offsetFor(const QString &path, int width, int height);
    void calibrateRuntimeSize(const QString &path, int width, int height);
    void closeEditorView(quint64 requestId, LockHeld lock);
    void onWindowCloseRequested();
    void onWindowSizeChanged();
    bool acquireEditorLock(const QString &path, WindowId owner);
    void releaseEditorLock();
    void setCurrentPath(const QString &path);
    void setVstIdHash(const QHash<QString, qintptr> &hash);
    void publish();
    static void processPendingEvents();

    VstEditorAccess *m_editors;
    NativeWindows *m_windows;

    QHash<QString, qintptr> m_vstIdHash;
    QPointer<VstEditorHostWidget> m_editorWindow;
    WindowId m_embedHwnd = 0;
    qintptr m_curVstId = 0;
    QString m_currentPath;
    quint64 m_latestOpenRequestId = 0;
    bool m_editorOpen = false;
    bool m_closing = false;
    QString m_openingPath;
    QString m_lastRequestPath;
    qint64 m_lastRequestMs = 0;
    qintptr m_openVstId = 0;
    QString m_openPath;
    std::unique_ptr<NamedLock> m_editorLock;
    QString m_lockKey;
    WindowId m_parentHWND = 0;

    // the copy the worker's queries read
    mutable QMutex m_publishedMutex;
    QHash<QString, qintptr> m_publishedHandles;
    QString m_publishedPath;
};
