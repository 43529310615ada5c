#pragma once

#include "velmorixcustomlibrary_global.h"

namespace VelmorixCustomLibrary {

// The model the main application reports; the opposite order to the driver library's code.
// Both are plain ints across the library's boundary: a caller's unknown value is no undefined value.
enum DeviceModel : int {
    N5 = 0,
    N6 = 1,
};

// 0 is the source language of every text; any other value counts as English.
enum Language : int {
    Chinese = 0,
    English = 1,
};

// One language for every widget of this library in the process: installs the library's English
// translation (or none), sets the application font for the language and asks every widget to
// retranslate itself. GUI thread only.
VELMORIXCUSTOMLIBRARY_EXPORT void setLanguage(Language language);
VELMORIXCUSTOMLIBRARY_EXPORT Language getCurrentLanguage();

} // namespace VelmorixCustomLibrary
