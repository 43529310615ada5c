#pragma once

// The CPU time a process has used, for the service's measured runs.
#include <QtGlobal>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

// User and system time of a process, in seconds.
inline double cpuSecondsOf(qint64 pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14 || index == 15)
            ticks += std::stod(field);
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}
