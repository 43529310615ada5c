/*
 * Declares a settings page that gets its data through one call, setAsioSettings, and answers
 * through four signals. The inline getters read members and not the child widgets, so asking for a
 * row or a flag touches no widget.
 */
#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

// The ASIO page of the settings panel: sample rate, buffer size, safe mode and whether the
// delays are shown. It shows what the driver reports and signals the user's choices.
class ASIOWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ASIOWidget(QWidget *parent = nullptr);

    void setAsioSettings(const QList<double> &sampleRates, const QList<quint32> &bufferSizes, double currentSampleRate,
                         int preferredSize, bool safeMode, bool showDelay);
    void refreshAsioView();
    void retranslateUi();

    // This and bufferSizeIndex return a position in a list, not a rate or a size. Both start at 0,
    // so 0 is no proof that the lists hold any entry.
    int sampleRateIndex() const { return m_sampleRateRow; }
    int bufferSizeIndex() const { return m_bufferSizeRow; }
    bool safeMode() const { return m_safeMode; }
    bool showDelay() const { return m_showDelay; }

signals:
    void samplingRateChanged(double);
    void ASIOBufferMapChanged(int);
    void safeModeStatusChanged(bool status);
    void ASIOLatencyStatusChanged(bool status);

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupUi();
    QComboBox *makeList(const QRect &geometry);

    QList<double> m_sampleRates;
    QList<quint32> m_bufferSizes;
    // Zero until settings are set; like m_preferredSize it is a value, while the two m_...Row
    // members are positions.
    double m_currentSampleRate = 0;
    int m_preferredSize = 0;
    bool m_safeMode = false;
    bool m_showDelay = false;
    int m_sampleRateRow = 0;
    int m_bufferSizeRow = 0;

    // The child widgets start as null, so code that may run before they are created can test for
    // that.
    QLabel *m_sampleRateLabel = nullptr;
    QComboBox *m_sampleRateList = nullptr;
    QLabel *m_bufferLabel = nullptr;
    QComboBox *m_bufferSizeList = nullptr;
    QCheckBox *m_safeModeBox = nullptr;
    QLabel *m_displayLabel = nullptr;
    QButtonGroup *m_switchGroup = nullptr;
    QRadioButton *m_onButton = nullptr;
    QRadioButton *m_offButton = nullptr;
};
