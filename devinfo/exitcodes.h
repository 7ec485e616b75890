// MORAKINF's exit codes: 0 when the variable was stored, else one of the
// ten failures counted down from 255, as the documentation lists them.
#pragma once

#include <cstdint>

namespace devinfo {

enum ExitCode : int16_t {
    exitStored = 0,
    exitNotSet = 246,               // not set in the master environment (room, damage, text over 255)
    exitNoMasterEnvironment = 247,  // no master environment found
    exitMethodRefused = 248,        // method l, q, i or f
    exitInternalError = 249,
    exitBadRecord = 250,            // the record has no line end, no '/', or is too long
    exitNoRecord = 251,             // no record for the menu
    exitTooMuchData = 252,          // more than the data buffer holds from the device
    exitNoDevice = 253,             // the device cannot be opened or read
    exitHelpShown = 254,
    exitCommandLine = 255,          // a command-line error
};

}  // namespace devinfo
