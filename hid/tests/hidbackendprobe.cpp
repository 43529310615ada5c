// What hid_init and hid_enumerate give under the environment the program was started with, for
// tst_hidbackendchoice. An N6's PC interface is attached to the in-process bus first: only the
// simulated back end sees it. Prints "<hid_init result> <N6 PC interfaces listed>", then
// hid_error(NULL) on a line of its own.
#include "hidapi.h"
#include "hidbus.h"
#include "velmorixpcinterface.h"

#include <cstdio>

int main()
{
    auto model = std::make_shared<VelmorixPcInterface>(VelmorixPcInterface::Model::N6);
    HidBus::processBus().attach(model);
    model->plug();

    const int init = hid_init();
    hid_device_info *devices = hid_enumerate(VelmorixPcInterface::kVendorId, VelmorixPcInterface::kN6ProductId);
    int count = 0;
    for (const hid_device_info *d = devices; d; d = d->next)
        ++count;
    hid_free_enumeration(devices);
    const wchar_t *error = hid_error(nullptr);
    std::printf("%d %d\n%ls\n", init, count, error ? error : L"");

    HidBus::processBus().detach(model);
    return 0;
}
