/*
 * Starts the outside DSP upgrade program and follows it through its standard output. Each chunk
 * that holds a progress piece updates the stored total and emits the current value; when the
 * program ends, the last stored total decides the result. The listener is expected to read
 * dsp_total while it handles the progress signal.
 */
#include "dfu_0206_view.h"

#include "programnames.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

namespace KavroFirmwareUpdata {

dfu_0206_view::dfu_0206_view(QWidget *parent)
    : QWidget(parent)
{
}

QString dfu_0206_view::programPath()
{
    // Qt gives the application path with forward slashes on each platform, so cutting at the last
    // one leaves the folder.
    QString folder = programFolder;
    if (folder.isEmpty()) {
        const QString self = QCoreApplication::applicationFilePath();
        folder = self.left(self.lastIndexOf(QLatin1Char('/')));
    }
    return folder + QLatin1Char('/') + ProgramNames::programFileName(QString::fromLatin1(ProgramNames::kDspUpgradeTool));
}

// Needs at least three CRs, so four pieces. "\r#12/200KB\rA\rB" gives "#12/200KB" as third from
// the end: dropping the first character leaves 12, dropping the last two leaves 200. The outputs
// stay untouched on false.
bool dfu_0206_view::parseProgress(const QString &chunk, int *current, uint *total)
{
    const QStringList pieces = chunk.split(QLatin1Char('\r'));
    if (pieces.size() <= 3)
        return false;
    const QStringList fields = pieces.at(pieces.size() - 3).split(QLatin1Char('/'));
    if (fields.size() < 2)
        return false;
    *current = fields.first().mid(1).toInt();
    *total = fields.last().chopped(qMin<qsizetype>(2, fields.last().size())).toUInt();
    return true;
}

void dfu_0206_view::startUpgrade(const QString &path)
{
    // Each run gets its own process object, owned by this widget.
    process = new QProcess(this);
    qDebug() << QString::number(dsp_pid, 16);
    const QStringList arguments{QStringLiteral("0x3A9E"), QString::number(dsp_pid, 16), QStringLiteral("-s"),
                                QStringLiteral("-b"), path};
    process->start(programPath(), arguments, QIODevice::ReadWrite);
    qDebug() << (process->waitForStarted(kStartWaitMs) ? "succ!" : "failure!");
    // connected after the wait: output that came meanwhile is read with the next chunk
    connect(process, &QProcess::readyReadStandardOutput, this, &dfu_0206_view::onReadData);
    connect(process, &QProcess::finished, this, &dfu_0206_view::readResult);
}

void dfu_0206_view::onReadData()
{
    auto *source = qobject_cast<QProcess *>(sender());
    if (!source)
        return;
    const QString chunk = QString::fromLocal8Bit(source->readAllStandardOutput());
    int current = 0;
    uint total = 0;
    if (parseProgress(chunk, &current, &total)) {
        // Stored before the signal, because the receiving window takes the bar's maximum from it.
        dsp_total = int(total);
        emit dsp_progress_value(current);
        qDebug() << "gogogogoogo" << total << current;
    }
    qDebug() << "gogogogoogo" << chunk;
}

void dfu_0206_view::readResult(int exitCode)
{
    auto *source = qobject_cast<QProcess *>(sender());
    const QByteArray rest = source ? source->readAllStandardOutput() : QByteArray();
    qDebug() << "ggggggggxddddxx" << exitCode << rest << dsp_total;
    // The exit code is only logged; a total of 10 gives -1, a total of 11 gives 1.
    emit dsp_finish_progress(dsp_total > kMinimumSuccessTotal ? 1 : -1);
}

} // namespace KavroFirmwareUpdata
