// eid_options.h - the tag reader's format as kestavo (--eid-format) and
// kestavo-eid-sim (--format) take it on their command lines; the line's
// speed is read as the indicator's is (scale_options.h).
#pragma once

#include "cli/cli.h"
#include "eid/eid.h"

#include <string>

inline eid::Format eid_format_value(const char *option, const char *name) {
    eid::Format f{};
    if (!eid::format_from_name(name, &f))
        cli::usage_error(std::string(option) + ": allflex or decimal, not \"" + name + "\"");
    return f;
}
