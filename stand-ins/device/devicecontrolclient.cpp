/*
 * Opens a fresh connection for each command, waits for one reply and sorts the outcome into done,
 * refused or unreachable.
 */
#include "devicecontrolclient.h"

#include "deviceprotocol.h"
#include "ipcsocketclient.h"

namespace DeviceControlClient {

Answer send(const QString &socketPath, const QStringList &arguments)
{
    IpcSocketClient client(nullptr, nullptr);
    if (!client.connect(socketPath))
        return {Result::Unreachable, QStringLiteral("no device daemon at %1").arg(socketPath)};
    const std::optional<IpcEnvelope> answer =
        client.request(DeviceProtocol::ControlCommand, DeviceProtocol::encodeControlCommand(arguments), kTimeoutMs);
    bool ok = false;
    QString text;
    // The order matters: the answer is tested before it is dereferenced, and ok and text count
    // only once decoded.
    if (!answer || answer->type != DeviceProtocol::ControlResult
        || !DeviceProtocol::decodeControlResult(answer->payload, &ok, &text))
        return {Result::Unreachable, QStringLiteral("no answer from %1").arg(socketPath)};
    // Refused means the daemon did answer; text then holds its reason.
    return {ok ? Result::Done : Result::Refused, text};
}

} // namespace DeviceControlClient
