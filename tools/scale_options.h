// scale_options.h - the scale indicator's format and speed as kestavo
// (--scale-format, --scale-baud) and kestavo-scale-sim (--format, --baud)
// take them on their command lines.
#pragma once

#include "cli/cli.h"
#include "scale/scale.h"

#include <string>

inline scale::Format scale_format_value(const char *option, const char *name) {
    scale::Format f{};
    if (!scale::format_from_name(name, &f))
        cli::usage_error(std::string(option) + ": sma, toledo, rice-lake or cardinal, not \"" + name + "\"");
    return f;
}

inline int scale_baud_value(const char *option, const char *value) {
    const long baud = cli::number(option, value, 300, 115200);
    unsigned speed = 0;
    if (!scale::baud_speed(int(baud), &speed))
        cli::usage_error(std::string(option) + ": no such line speed " + value +
                         " (300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200)");
    return int(baud);
}
