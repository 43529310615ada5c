#pragma once

#include <QString>

// The application-data folder that the main application and its service processes share:
// the user's home folder + "/AppData/Roaming/KavroVelmorix2x2". Nothing here creates it.
namespace AppDataFolder {

QString path();
// path() + "/Log": the logs of every process and the plug-in hosts' crash files.
QString logFolder();

} // namespace AppDataFolder
