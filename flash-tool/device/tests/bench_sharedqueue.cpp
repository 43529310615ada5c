// The cost of one append, look and remove cycle on a shared queue while a second thread appends
// to another queue under the same lock, as the pump sees it beside its 1 ms sleep.

#include "devicestate.h"

#include <QElapsedTimer>

#include <cstdio>
#include <thread>

using namespace KavroFirmwareUpdata;

int main()
{
    constexpr int kCycles = 1000000;
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop) {
            info_read_queue.append(ReadRequest{});
            if (info_read_queue.size() > 64)
                info_read_queue.clear();
        }
    });
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kCycles; ++i) {
        write_queue.append(WriteRequest{});
        const auto head = write_queue.head();
        write_queue.removeSent(head->sequence);
    }
    const qint64 ns = timer.nsecsElapsed();
    stop = true;
    other.join();
    printf("append + head + remove: %.0f ns per cycle over %d cycles, another thread appending\n",
           double(ns) / kCycles, kCycles);
    return 0;
}
