// Math functions that report a domain, pole, overflow or underflow error as
// "math error <name>" on standard output and then return the library's
// default result unchanged.
#pragma once

double CheckedLog10(double x);
double CheckedPow(double base, double exponent);
double CheckedCos(double x);
