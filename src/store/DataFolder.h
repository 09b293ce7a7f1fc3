// Where the restaurant databases live.
#pragma once

#include <string>

// The data folder: the setting "AppDir", else HOMEPATH (HOME when HOMEPATH is not set) + "/Quelmar".
// When PROGRAMDATA is set, the folder of earlier versions PROGRAMDATA + "/Quelmar" is first moved:
// copied into a missing data folder and renamed to PROGRAMDATA + "/Quelmar.Backup", or deleted when
// the data folder and the backup both exist. The data folder itself is never created here.
std::string GetDataFolder();
