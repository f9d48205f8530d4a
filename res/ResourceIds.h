// Menu command and control ids, shared by the resource script and the code.
#pragma once

// The main window's menu, COMMANDS.
#define CM_EXIT 201
#define CM_HELP 202
#define CM_ABOUT 203
#define CM_ADJUST 204
#define CM_APPLY 205
#define CM_INFILE 206
#define CM_OUTFILE 207

// DIALOG_FADJ: the nine sliders, lowest band first, and its buttons.
#define ID_SLIDER_1 101
#define ID_SLIDER_2 102
#define ID_SLIDER_3 103
#define ID_SLIDER_4 104
#define ID_SLIDER_5 105
#define ID_SLIDER_6 106
#define ID_SLIDER_7 107
#define ID_SLIDER_8 108
#define ID_SLIDER_9 109
// The code counts on from the first.
#define ID_FIRST_SLIDER ID_SLIDER_1
#define ID_CANCEL_FADJ 110
#define ID_OK_FADJ 111
#define ID_FLAT 112

// DIALOG_STATUS.
#define ID_INPUT_NAME 113
#define ID_OUTPUT_NAME 114
#define ID_DOIT 115
#define ID_CANCEL_STATUS 116
#define ID_DATA_FORMAT 117

// DIALOG_ABOUT.
#define ID_ABOUT_OK 141
