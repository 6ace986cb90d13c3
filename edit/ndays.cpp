// ndays.cpp - the days of a month (1 to 12) in a common year; 0 for a month
// outside the year rather than a read past the table.
#include "edit/edit.h"

namespace {
const int16_t monthdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

int16_t edit::ndays(int16_t month) { return month >= 1 && month <= 12 ? monthdays[month - 1] : int16_t(0); }
