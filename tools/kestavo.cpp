// kestavo.cpp - the weighing program on the terminal, with a journal when
// --journal names its folder and a scale indicator beside the keyboard when
// --scale names one.
#include "app/app.h"
#include "eid/tags.h"
#include "eid_options.h"
#include "cli/text.h"
#include "host/terminal.h"
#include "journal/journal.h"
#include "scale/scale.h"
#include "scale_options.h"
#include "terminal_program.h"

#include <string>

namespace {

// Turns the command line into a running weighing program: options are gathered and checked against
// each other, the journal and serial devices are opened, and host::run then carries app::main on
// the terminal. The scale and the tag reader reach the terminal as tables of functions, attached
// only when their device was named. Failures to open the journal or a device are reported before
// the terminal is taken. zero_reading fits scale::zero_result to such a table, giving the unit as
// text; without a result it returns false and leaves both outputs alone.
bool zero_reading(double *weight, std::string *unit) {
    scale::Reading r;
    if (!scale::zero_result(&r)) return false;
    *weight = r.weight;
    *unit = scale::unit_name(r.unit);
    return true;
}

// Filled by position, so the order must follow host::Indicator's members. The last entry is the
// wrapper above, since scale::zero_result hands out a scale::Reading. The table is constant and
// lives as long as the program, so the terminal can hold its address.
const host::Indicator indicator = {scale::wait_fd, scale::ready,      scale::start, scale::pending,
                                   scale::result,  scale::start_zero, zero_reading};

// Also filled by position, in the order of host::Reader's members.
const host::Reader tag_reader = {eid::wait_fd, eid::ready, eid::service, eid::record_status, eid::record_variance};

} // namespace

int main(int argc, char **argv) {
    const char *journal_dir = nullptr;
    const char *weigher = nullptr;
    // 0 means not given; the option itself accepts nothing below 1.
    int first_ticket = 0;
    scale::Settings scale_settings;
    // Remembers that a --scale-* option was used, which the settings alone cannot show once the
    // value given equals the default. The check waits until all options are read, so --scale may
    // come before or after them.
    bool scale_options = false;
    eid::Settings eid_settings;
    bool eid_options = false;
    const TerminalCommandLine line = terminal_command_line(
        "kestavo", "The cattle weighing calculator, full screen in this terminal. Ctrl-C ends it.\n", argc, argv,
        {{"--journal", "DIR", "keep lots.csv and the key log in DIR; a start\nwith the same DIR brings the run back",
          [&](const char *dir) { journal_dir = dir; }},
         {"--weigher", "ID", "the weigher's name, initials or number, kept with\neach lot of the journal",
          [&](const char *id) {
              // One line of lots.csv, and text a ticket printer takes as text.
              if (!*id) cli::usage_error("--weigher needs a name, initials or a number");
              // An empty fault means the text can be used; otherwise the fault says what is wrong
              // with it.
              if (const std::string fault = cli::text_fault(id, cli::weigher_bytes); !fault.empty())
                  cli::usage_error("--weigher " + fault);
              weigher = id;
          }},
         {"--first-ticket", "N", "number the journal's scale tickets from N (a new\njournal taking over a paper book; default 1)",
          [&](const char *value) { first_ticket = int(cli::number("--first-ticket", value, 1, 999999999)); }},
         {"--scale", "DEVICE", "F2 at SCALE WEIGHT and CALF WEIGHT takes the weight\nfrom the scale indicator on this serial device, F3\nchecks its zero",
          [&](const char *device) { scale_settings.device = device; }},
         {"--scale-format", "FORMAT", "the indicator's format: sma (the default),\ntoledo, rice-lake or cardinal",
          [&](const char *name) {
              scale_settings.format = scale_format_value("--scale-format", name);
              scale_options = true;
          }},
         {"--scale-baud", "N", "the line's speed (default 9600; 8N1, toledo 7E1)",
          [&](const char *value) {
              scale_settings.baud = scale_baud_value("--scale-baud", value);
              scale_options = true;
          }},
         {"--scale-unit", "UNIT", "take only readings in lb or kg",
          [&](const char *name) {
              // The unit is written straight into the settings; a name that is neither ends in the
              // usage error.
              if (!scale::unit_from_name(name, &scale_settings.unit))
                  cli::usage_error(std::string("--scale-unit: lb or kg, not \"") + name + "\"");
              scale_options = true;
          }},
         {"--eid", "DEVICE", "read EID tags from the tag reader on this serial\ndevice into the journal's tags.csv, each with its\nlot (needs --journal)",
          [&](const char *device) { eid_settings.device = device; }},
         {"--eid-format", "FORMAT", "the tag reader's lines: allflex (the default) or\ndecimal",
          [&](const char *name) {
              eid_settings.format = eid_format_value("--eid-format", name);
              eid_options = true;
          }},
         {"--eid-baud", "N", "the tag reader's line speed (default 9600; 8N1)",
          [&](const char *value) {
              eid_settings.baud = scale_baud_value("--eid-baud", value);
              eid_options = true;
          }}});
    if (scale_options && scale_settings.device.empty()) cli::usage_error("the --scale-* options need --scale DEVICE");
    if (eid_options && eid_settings.device.empty()) cli::usage_error("the --eid-* options need --eid DEVICE");
    // Decides every later step for the tag reader. An empty DEVICE counts as no reader, as it does
    // for the scale.
    const bool tags = !eid_settings.device.empty();
    if (tags && !journal_dir) cli::usage_error("--eid needs --journal DIR (the tags are kept in it with their lots)");
    // Both are kept by the journal alone, so without one they would be lost without a word.
    if ((weigher || first_ticket) && !journal_dir) cli::usage_error("--weigher and --first-ticket need --journal DIR");
    // The start, in order: the journal opened (it knows the run it brings
    // back), the scale's line, the terminal taken, the adapter and mode
    // chosen, the PC powered on once, the terminal plugged in with the
    // journal in front of it (the key log's keys typed first, then every
    // key recorded), and the program run to its end.
    journal::Opened opened;
    if (journal_dir) {
        // What decides a weight, in the journal's events.
        std::string setup = std::string("kestavo ") + cli::version();
        // Each part is added only when it applies, for example "; scale DEVICE FORMAT 9600 baud
        // lb". Unit::other adds no unit, since no single one was asked for.
        if (!scale_settings.device.empty())
            setup += std::string("; scale ") + scale_settings.device + " " + scale::format_name(scale_settings.format) +
                     " " + std::to_string(scale_settings.baud) + " baud" +
                     (scale_settings.unit == scale::Unit::other ? "" : std::string(" ") +
                                                                           scale::unit_name(scale_settings.unit));
        if (tags)
            setup += "; eid " + eid_settings.device + " " + eid::format_name(eid_settings.format) + " " +
                     std::to_string(eid_settings.baud) + " baud";
        if (first_ticket) setup += "; --first-ticket " + std::to_string(first_ticket);
        if (weigher) setup += std::string("; --weigher ") + weigher;
        std::string error;
        // Zero checks are switched on by the scale's presence, and the heard callback is null
        // without a tag reader. The weigher becomes an empty string when not given, as a null
        // pointer cannot be made into one.
        const journal::Options options{.dir = journal_dir,
                                       .first_ticket = first_ticket,
                                       .weigher = weigher ? weigher : "",
                                       .zero_checks = !scale_settings.device.empty(),
                                       .faults_from_environment = true,
                                       .setup = setup,
                                       .heard = tags ? eid::record_heard : nullptr};
        // The order matters: eid::record_open is called only once journal::open has succeeded,
        // because it needs opened.resuming to know whether a run is being brought back.
        if (!journal::open(options, &error, &opened) || (tags && !eid::record_open(journal_dir, opened.resuming, &error)))
            cli::fail(error);
    }
    if (!scale_settings.device.empty()) {
        std::string error;
        if (!scale::attach(scale_settings, &error)) cli::fail(scale_settings.device + ": " + error);
    }
    if (tags) {
        std::string error;
        // The listener is set before the line is opened, so the first tag read already has
        // somewhere to go.
        eid::listen(eid::record_read);
        if (!eid::attach(eid_settings, &error)) cli::fail(eid_settings.device + ": " + error);
    }
    host::Terminal &terminal = host::open_process_terminal("kestavo", line.trace);
    if (!scale_settings.device.empty()) terminal.attach_indicator(&indicator);
    if (tags) terminal.attach_reader(&tag_reader);
    pc::Adapter adapter = host::adapter_for(terminal, line.display.adapter, line.display.mode);
    // The mode is chosen for the adapter, so the adapter must be settled first.
    uint8_t mode = uint8_t(cli::start_mode(line.display, adapter));
    // Replaces both choices made from the command line and the terminal, and must come before the
    // power-on that uses them.
    if (opened.resuming) { // a run brought back keeps its own
        adapter = opened.adapter;
        mode = opened.mode;
    }
    pc::poweron(adapter, mode);
    pc::set_host(&terminal);
    host::run(
        terminal,
        [&] {
            // Started inside the run, right before the program itself, and only when a journal was
            // opened above.
            if (journal_dir) journal::start();
            app::main();
        },
        "kestavo");
}
