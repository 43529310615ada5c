// A library with its own copy of the message window's code that posts to a window of its
// caller, as the driver API library does; the test unloads it while its messages wait.
#include "hiddenmessagewindow.h"

extern "C" __attribute__((visibility("default"))) bool postToWindow(HiddenMessageWindow *window, quint32 message,
                                                                   quintptr wParam)
{
    return window->post(message, wParam, 0);
}
