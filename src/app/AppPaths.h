#pragma once

#include <QString>

// The default projects folder: the user's home folder + "NorvelleProjects".
// Only a placeholder root until a vault is really chosen. Fixed at first use.
QString defaultProjectsFolder();
