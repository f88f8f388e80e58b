// The standard streams a program starts with, one file per system
// (standard_streams_posix.cpp, standard_streams_windows.cpp). Descriptors
// 0, 1 and 2 are held by something: a program started with one of them
// closed would otherwise give that number to the first file it opens (a WAV,
// a snapshot) and then write its console text or notes into it. And they
// carry bytes as they are: Windows would otherwise turn "\n" into "\r\n" and
// stop reading at Ctrl-Z.
#pragma once

namespace pcx16 {

// Opens the null device on each of descriptors 0-2 that is closed, and makes
// the streams and every file opened later binary, with a console showing
// UTF-8. Called first.
void PrepareStandardStreams();

}  // namespace pcx16
