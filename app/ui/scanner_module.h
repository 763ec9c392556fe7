#pragma once

namespace lumivane {

// Loads the QR scanner's library beside this one, which registers the QML module
// "Lumivane.Scanner" as it loads. The scanner reads camera frames through Qt Multimedia, which
// brings PulseAudio and a dozen codec libraries with it; loaded with the app they took a good
// part of every start for a page most starts never open. True once the module is there; a
// failure is logged and asked again on the next call.
bool loadScannerModule();

} // namespace lumivane
