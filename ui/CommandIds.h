// Menu command and control ids shared by the resource script and the code.
#pragma once

constexpr int CM_EXIT = 201;
constexpr int CM_HELP = 202;
constexpr int CM_ABOUT = 203;
constexpr int CM_ADJUST = 204;
constexpr int CM_APPLY = 205;
constexpr int CM_INFILE = 206;
constexpr int CM_OUTFILE = 207;

constexpr int ID_FIRST_SLIDER = 101;
constexpr int ID_CANCEL_FADJ = 110;
constexpr int ID_OK_FADJ = 111;
constexpr int ID_FLAT = 112;
constexpr int ID_INPUT_NAME = 113;
constexpr int ID_OUTPUT_NAME = 114;
constexpr int ID_DOIT = 115;
constexpr int ID_CANCEL_STATUS = 116;
constexpr int ID_DATA_FORMAT = 117;
constexpr int ID_ABOUT_OK = 141;
