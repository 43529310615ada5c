/*
 * Chooses the transport from the environment and the process bus at the moment of the call; models
 * attached later do not change it.
 */
#include "hidtransport.h"

#include "daemonhidtransport.h"
#include "hidbus.h"
#include "inprocesshidtransport.h"

std::unique_ptr<HidTransport> HidTransport::create()
{
    const QString daemonSocket = qEnvironmentVariable("VELMORIX_DEVICE");
    if (daemonSocket.isEmpty() || HidBus::processBus().hasModels())
        return std::make_unique<InProcessHidTransport>(HidBus::processBus());
    return std::make_unique<DaemonHidTransport>(daemonSocket);
}
