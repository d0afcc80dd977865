// Where the script library of this copy of qelcore is installed.
#pragma once

#include <string>

// The directory beside the shared library file that the installation puts the
// script library in, found from where the library was loaded, so a moved
// installation still finds its scripts. Falls back to the configured install
// directory when the library cannot tell where it was loaded from.
const std::string &QelpInstalledLibrary();
