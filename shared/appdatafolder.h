#pragma once

#include <QString>

// The application-data folder that the main application, its service processes and the flashing
// tool share: the XDG data folder (XDG_DATA_HOME, else HOME + "/.local/share") +
// "/KavroVelmorix2x2". Nothing here creates it.
namespace AppDataFolder {

QString path();
// path() + "/Log": the logs of every process and the plug-in hosts' crash files.
QString logFolder();

// The folder of earlier versions, HOME + "/AppData/Roaming/KavroVelmorix2x2".
QString earlierPath();
// Moves what the earlier folder holds into path(), once at a program's start: every file and
// folder that path() does not have yet; a file that path() has already stays where it is (nothing
// is overwritten). The earlier folder goes when it is left empty. Returns false when something
// could not be moved.
bool moveEarlierFolder();

} // namespace AppDataFolder
