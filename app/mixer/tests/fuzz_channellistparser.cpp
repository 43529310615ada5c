// Fuzz target: the driver library's channel list text into the channel list parser, against a
// store that knows some channels (the first byte chooses which, and whether the ASIO map is
// bound). Every strip it gives has a name, and every channel object it sends back came from
// the list.
#include "channellistparser.h"
#include "configmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(dropMessages), true);
    Q_UNUSED(quiet);
    if (size == 0)
        return 0;

    ConfigManager *store = ConfigManager::instance();
    store->loadConfig(QStringLiteral("fuzz")); // no such file: empty settings
    const uint8_t choice = data[0];
    store->setAsioInfo({{QStringLiteral("isBind"), bool(choice & 1)}});
    const char *known[] = {"In 1", "In 2", "In 1/2", "Fx 3/4", "Fx 3", "Playback 1/2", "Stream Input"};
    for (int i = 0; i < 7; ++i) {
        if (choice & (2 << i)) {
            AudioChannelInfo record;
            record.channelName = QLatin1String(known[i]);
            record.isVisible = i % 2 == 0;
            record.streamGain = 40 + i;
            store->setChannel(record.channelName, record);
        }
    }

    const QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const ChannelListParser::Result result = ChannelListParser::parse(text, store);

    qsizetype strips = 0;
    for (const auto *list : {&result.hardware, &result.virtualChannels, &result.output, &result.fx}) {
        for (const AudioChannelInfo &strip : *list) {
            if (strip.channelName.isEmpty())
                std::abort();
        }
        strips += list->size();
    }
    const qsizetype end = text.indexOf('\0');
    const qsizetype channels =
        QJsonDocument::fromJson(ChannelListParser::cut(end < 0 ? text : text.left(end))).array().size();
    if (strips > channels || result.routing.size() > channels)
        std::abort();
    return 0;
}
