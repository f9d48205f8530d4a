// Standard input, output and error as every program may take them to be.
#pragma once

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (0 for
// reading, 1 and 2 for writing), so that no file the program opens later
// takes its number and receives what is meant for the terminal. First
// thing in main; false when /dev/null cannot be opened.
bool OpenClosedStandardDescriptors();

// True when OpenClosedStandardDescriptors found descriptor fd (0, 1 or 2)
// closed: what is written there now goes nowhere, so a file the user meant
// for it cannot be written.
bool WasClosedAtStart(int fd);
