/*
 * Builds style sheets that cut one state out of a three-state picture, and keeps small files in
 * the application-data folder. The language is stored as decimal text in a QDataStream string, and
 * the reader and the writer must use the same stream version. The first-run check goes by the
 * presence of a marker file and also makes sure that a preset store exists.
 */
#include "common_funtion.h"

#include "boundedfile.h"
#include "userpresetfile.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace KavroFirmwareUpdata {

namespace {

// Qt 6.4's default, pinned so that the files keep their bytes under a later Qt
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

// The name brings its own leading slash, because dataFolder returns the folder without a trailing
// one.
QString filePath(const char *name)
{
    return common_funtion::dataFolder() + QLatin1String(name);
}

void createDataFolder()
{
    const QString folder = common_funtion::dataFolder();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
}

} // namespace

common_funtion::common_funtion(QWidget *parent)
    : QWidget(parent)
{
}

QString common_funtion::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString common_funtion::get_button_style(const QString &image, int width) const
{
    // The four numbers cut pixels off the top, right, bottom and left. With width 24, normal cuts
    // 48 off the right and keeps columns 0 to 23, hover cuts 24 off both sides and keeps 24 to 47,
    // and pressed cuts 48 off the left and keeps 48 to 71.
    return QStringLiteral("QPushButton{border-image:%1 0 %2 0 0;}QPushButton:hover{border-image:%3 0 %4 0 %5;}"
                          "QPushButton:pressed{border-image:%6 0 0 0 %7;}")
        .arg(image, QString::number(2 * width), image, QString::number(width), QString::number(width), image,
             QString::number(2 * width));
}

QString common_funtion::get_checkbox_style(const QString &image, int width) const
{
    return QStringLiteral("QCheckBox::indicator{width: 24px;height: 24px;color: rgb(255, 0, 0);}"
                          "QCheckBox::indicator:unchecked{border-image:%1 0 %2 0 0;}"
                          "QCheckBox::indicator:unchecked:hover{border-image:%3 0 %4 0 %5;}"
                          "QCheckBox::indicator:checked{border-image:%6 0 0 0 %7;}")
        .arg(image, QString::number(2 * width), image, QString::number(width), QString::number(width), image,
             QString::number(2 * width));
}

int common_funtion::read_language() const
{
    const QString path = filePath("/language.dat");
    const BoundedFile::Result file = BoundedFile::read(path, kMaxLanguageFileBytes);
    if (!file.ok()) {
        // A missing file is normal before the first save, so only other failures are logged.
        if (file.status != BoundedFile::Status::Missing)
            qWarning() << "[common_funtion] language.dat not read:" << path << file.error;
        createDataFolder();
        return -1;
    }
    return languageFromFile(file.bytes);
}

int common_funtion::languageFromFile(const QByteArray &bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(kStreamVersion);
    QString text;
    stream >> text;
    // A string cut short by the end of the data is read as empty, so a damaged file lands here
    // too.
    if (text.size() <= 0)
        return -1;
    return int(text.toUInt()); // not a number: 0
}

bool common_funtion::save_language(int index) const
{
    createDataFolder();
    qDebug() << "file_ssss";
    QFile file(filePath("/language.dat"));
    // ReadWrite does not truncate. Saving "1" over "10" writes 6 bytes over 8 and leaves 2 old
    // ones behind, which the length in front of the string keeps out of the next read.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QDataStream stream(&file);
    stream.setVersion(kStreamVersion);
    stream << QString::number(index);
    file.close();
    return true;
}

// A marker that is refused or cannot be created also gives 0, so the next start counts as a first
// run again.
int common_funtion::check_first_run() const
{
    createDataFolder();
    qDebug() << "file_ssss";
    QFile marker(filePath("/ma.dat"));
    QString refusal;
    const BoundedFile::Status found = BoundedFile::openRegular(marker, &refusal);
    if (found == BoundedFile::Status::Ok)
        return 1;
    if (found != BoundedFile::Status::Missing) {
        // neither read nor written (a write could wait on a FIFO): as a marker not created
        qWarning() << "[common_funtion] ma.dat not used:" << marker.fileName() << refusal;
    } else if (marker.open(QIODevice::WriteOnly)) {
        QDataStream stream(&marker);
        stream.setVersion(kStreamVersion);
        // The check above goes by the file alone and does not look at this text.
        stream << "m_slider_map";
        marker.close();
    }
    // Only a missing store gets its first form: a lost marker must not wipe the user's presets.
    const QString store = filePath("/diveda.dat");
    if (!QFile::exists(store))
        UserPresetFile::writeFirstForm(store);
    return 0;
}

} // namespace KavroFirmwareUpdata
