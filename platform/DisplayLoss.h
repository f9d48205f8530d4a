// What the program does when its display goes away (the X server ended,
// the connection cut): the windowing layer ends the program right after.
#pragma once

// Opens the display now; the hook then runs once the display is lost.
void OnDisplayLost(void (*hook)());
