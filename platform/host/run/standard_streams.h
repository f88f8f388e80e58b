// Descriptors 0, 1 and 2 held by something: a program started with one of
// them closed would otherwise give that number to the first file it opens
// (a WAV, a snapshot) and then write its console text or notes into it.
#pragma once

namespace pcx16 {

// Opens /dev/null on each of descriptors 0-2 that is closed. Called first.
void OpenClosedStandardStreams();

}  // namespace pcx16
