// isleap.cpp - 1 for a leap year of the Gregorian calendar, else 0.
#include "edit/edit.h"

int16_t edit::isleap(int16_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
