#pragma once

#include "knobcontrolwidgetbase.h"

#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QLabel;
class QTimer;
class RadioSelector;

// The knob control page of both models: finds and opens the interface's HID link, reads the
// knob's outputs and the two firmware versions once per connection, and writes the user's
// choices. KnobControlWidget (N6) and KnobControlWidgetN5 give it their model's figures.
class KnobControlPage : public KnobControlWidgetBase
{
    Q_OBJECT
public:
    static constexpr int kInitialReadDelayMs = 1000;
    static constexpr quint16 kVendorId = 0x3A9E;

    struct Model
    {
        const char *name;         // "N6" or "N5", for the log
        QString productIdText;    // as it follows "pid_" in a path
        int productId;
        bool fiveSectors;
        int usbSector;
        int otgSector;
        int portLabelY;
        const char *pcVersionLog;
        const char *otgVersionLog;
        // the page's texts, marked for the page's translation context
        const char *title;
        const char *subtitle;
        const char *illustration;
        const char *stepCaption;
        const char *stepTexts[3];
    };

    ~KnobControlPage() override;

    void retranslateUi() override;
    Parlox::KavroHIDManager *hidManager() override;

signals:
    void pcFirmwareVersionReceived(QString version);
    void otgFirmwareVersionReceived(QString version);

protected:
    KnobControlPage(const Model &model, QWidget *parent);
    // builds the page and connects the HID manager; called by the model's constructor, so that
    // texts are translated in the model's own context
    void setupPage();
    void changeEvent(QEvent *event) override;
    void connectToDevice(const QStringList &devices);

private slots:
    void onSectorClicked(bool curIsSelected, int index, QString text);
    void onHidConnetChanged(int remove);
    void onReceiveHIDdata(QByteArray receiveData);

private:
    QString text(const char *source) const;
    void sendInitialReads();
    void showPort(QLabel *label, bool enabled);
    void onStepClicked(int id);

    const Model &m_model;
    QLabel *m_usbPortLabel = nullptr;
    QLabel *m_otgPortLabel = nullptr;
    RadioSelector *m_selector = nullptr;
    QMap<bool, QPixmap> m_portIcons;
    QButtonGroup *m_stepGroup = nullptr;
    bool m_usbEnabled = false;
    bool m_otgEnabled = false;
    Parlox::KavroHIDManager *m_hidManager = nullptr;
    bool m_initReadsSent = false;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_subtitleLabel = nullptr;
    QLabel *m_stepLabel = nullptr;
    QLabel *m_illustrationLabel = nullptr;
    QLabel *m_mainOutputsLabel = nullptr; // N6 only
    QString m_pcFirmwareVersion;
    QString m_otgFirmwareVersion;
};
