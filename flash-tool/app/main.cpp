// KavroFirmwareUpdata: sends one firmware image to the maker's HID device and reports its
// progress in the status file. Command line: image path, "--already-in-dfu", "--pid" <hex>.

#include "appdatafolder.h"
#include "dfu_windows.h"
#include "dfucommandline.h"
#include "labeltextfit.h"
#include "singleinstancelock.h"
#include "uifonts.h"

#include <QApplication>

namespace {

// the image used when the tool starts without arguments (a development setting)
const char *const kBuiltInFirmwarePath = "./firmware/K5_MCU.bin";

} // namespace

int main(int argc, char *argv[])
{
    // one instance: a second start ends at once without touching any file; the kernel drops the
    // lock of an owner that was killed
    SingleInstanceLock instance(QStringLiteral("Kavro_ZRX4"));
    if (instance.tryLock() == SingleInstanceLock::State::HeldElsewhere)
        return 0;

    // the data of versions that kept it under HOME/AppData/Roaming moves over
    AppDataFolder::moveEarlierFolder();
    QApplication app(argc, argv);
    UiFonts::install();
    LabelTextFit::keepFittedEverywhere();
    const KavroFirmwareUpdata::DfuCommandLine line =
        KavroFirmwareUpdata::DfuCommandLine::parse(app.arguments(), QString::fromLatin1(kBuiltInFirmwarePath));
    KavroFirmwareUpdata::DFU_windows window(line.firmwarePath, line.exitMode, line.alreadyInDfu, line.targetPid);
    window.setWindowTitle(QStringLiteral("Kavro_ZRX4 DFU"));
    if (line.showWindow)
        window.show();
    return app.exec();
}
