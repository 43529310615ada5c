/*
 * Passes view signals to the model and to AudioManager, and model changes back to the view. A
 * volume change runs from the view to setVolume, returns as volumeChanged and reaches AudioManager
 * from there, so both volume sources share one path. Play, pause and edit requests first look the
 * preset up with selectPreset, which may itself emit presetChanged and refresh the view before the
 * look-up returns.
 */
#include "soundpadcontroller.h"

#include "audiomanager.h"
#include "mainsoundpadwidget.h"
#include "presetdialog.h"
#include "soundpadmodel.h"
#include "soundpadwidget.h"

#include <QDebug>
#include <QFileInfo>
#include <QWindow>

using SoundPad::Preset;

SoundPadController::SoundPadController(SoundPadModel *model, SoundPadWidget *view, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_view(view)
{
    // Without both objects no signal is connected.
    if (!m_model || !m_view) {
        qWarning() << "Controller: Model或者是View为空！";
        return;
    }
    m_view->setPresets(m_model->localPresets(), m_model->devicePresets());
    if (!m_model->keptDamagedCopy().isEmpty())
        m_view->showPresetsResetNotice(QFileInfo(m_model->keptDamagedCopy()).fileName());
    connect(m_view, &SoundPadWidget::presetSelected, this, &SoundPadController::onPresetClicked);
    connect(m_model, &SoundPadModel::presetChanged, this, &SoundPadController::onModelPresetChanged);
    connect(m_model, &SoundPadModel::volumeChanged, this, &SoundPadController::onModelVolumeChanged);
    connect(m_view, &SoundPadWidget::presetPlayRequested, this, &SoundPadController::onPresetPlayRequested);
    connect(m_view, &SoundPadWidget::presetPausePlayRequested, this, &SoundPadController::onPresetPausePlayRequested);
    connect(m_view, &SoundPadWidget::presetConfigRequested, this, &SoundPadController::onPresetConfigRequested);
    connect(m_view, &SoundPadWidget::presetVolumeChanged, this, &SoundPadController::onViewPresetVolumeChanged);
    // volumeChanged reports changes from now on, so the starting value is fetched once.
    AudioManager::instance()->setVolume(m_model->volume());
    qDebug() << "Controller: 初始化成功！";
}

void SoundPadController::onPresetClicked(int, bool)
{
}

void SoundPadController::onModelPresetChanged(int, bool)
{
    // The view gets both lists whole, whichever preset changed.
    m_view->setPresets(m_model->localPresets(), m_model->devicePresets());
}

void SoundPadController::onModelVolumeChanged(int value)
{
    AudioManager::instance()->setVolume(value);
}

void SoundPadController::onPresetPlayRequested(int id, bool isLocal)
{
    AudioManager::instance()->playPreset(m_model->selectPreset(id, isLocal));
}

void SoundPadController::onPresetPausePlayRequested(int id, bool isLocal)
{
    AudioManager::instance()->pausePreset(m_model->selectPreset(id, isLocal).id);
}

void SoundPadController::onViewPresetVolumeChanged(int volume)
{
    m_model->setVolume(volume);
}

void SoundPadController::onPresetConfigRequested(int id, bool isLocal)
{
    const Preset preset = m_model->selectPreset(id, isLocal);
    AudioManager::instance()->stopAll();
    if (m_dialog) {
        if (m_dialog->isVisible())
            m_dialog->close();
        // Deleted later, not at once: this request can arrive while the old dialog's exec() is
        // still on the call stack.
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }

    auto *shell = qobject_cast<VelmorixCustomLibrary::MainSoundPadWidget *>(parent());
    QWidget *parentWidget = shell ? shell->getParentWidget() : nullptr;
    qDebug() << "Controller: shell" << shell << "parent widget" << parentWidget;

    auto *dialog = new PresetDialog(preset, parentWidget ? parentWidget : static_cast<QWidget *>(m_view));
    m_dialog = dialog;
    if (!parentWidget && shell) {
        QObject *parentObject = shell->getParentObject();
        // isWindowType() is true just for QWindow objects, which makes the static_cast below
        // valid.
        if (parentObject && parentObject->isWindowType()) {
            auto *window = static_cast<QWindow *>(parentObject);
            // Centres on the window: x 100, window width 1200 and dialog width 400 give 100 + 800
            // / 2 = 500.
            const int x = window->x() + (window->width() - dialog->width()) / 2;
            const int y = window->y() + (window->height() - dialog->height()) / 2;
            dialog->move(x, y);
            qDebug() << "Dialog centered to QWindow at:" << x << y;
        }
    }
    // Connected before exec(), which blocks until the dialog closes. Edits made meanwhile go
    // straight to updatePreset, which saves them and has the view refreshed behind the dialog.
    connect(dialog, &PresetDialog::presetModified, m_model, &SoundPadModel::updatePreset);
    dialog->exec();
}

PresetDialog *SoundPadController::presetDialog() const
{
    return m_dialog;
}

void SoundPadController::endCurrentState()
{
    AudioManager::instance()->stopAll();
    // A closed dialog may still be held in m_dialog, hence the check for visibility as well as for
    // null.
    if (m_dialog && m_dialog->isVisible())
        m_dialog->close();
}
