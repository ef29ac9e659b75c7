// The standard descriptors a tool starts with: closed ones held by /dev/null before anything opens.
#pragma once

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, as daemons do, so that no file the tool opens is given that number
// (and standard error does not land in it). Returns the closed ones as a bit
// mask (1 << fd). Call it first thing.
unsigned openClosedStandardDescriptors();
