// kestavo-replay.cpp - kestavo-replay: runs the weighing program (or the sample
// form of the editors) on the headless host, types a script of keys into
// it and prints what the screen shows.
#include "keyscript/keyscript.h"

#include "cli/cli.h"

#include "app/app.h"
#include "demo/demo.h"
#include "fresh/fresh.h"
#include "host/headless.h"
#include "journal/keylog.h"
#include "pc/pc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *about = R"(Runs the weighing program on an emulated PC with a virtual clock, types the
keys into it, and when it waits for a key and none is left, prints the
screen: each row as UTF-8, then "cursor X Y shape HHHH".
)";

// Help text only: keyscript::parse_keys decides which names work, so a change there has to be
// carried over here by hand.
constexpr const char *after = R"(KEYS: plain characters type themselves; other keys are named in angle
brackets: <enter> <esc> <bs> <tab> <space> <up> <down> <left> <right> <home>
<end> <ins> <del> <f1>..<f10> <alt-X> <alt-space> <shift-space> <ctrl-space>
<alt-shift-space> <ctrl-X> <raw:HHHH> (a BIOS keystroke word), <lt> for "<".
Example: kestavo-replay '<enter>2<enter>1001<enter>n'
)";

using cli::fail;

// Returns the bytes of the file as one string without its CR and LF, so a name may even be split
// over two lines: "12<en", a line break and "ter>" come out as "12<enter>". The code relies on
// fail not returning: after a failed fopen, `in` is null.
std::string read_keys_file(const char *path) {
    const bool from_stdin = std::strcmp(path, "-") == 0;
    std::FILE *in = from_stdin ? stdin : std::fopen(path, "rb");
    if (!in) fail(std::string("cannot read ") + path);
    // A read error (a directory, say) is refused too, not taken for no keys.
    std::string keys;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        for (size_t i = 0; i < n; i++)
            if (buf[i] != '\n' && buf[i] != '\r') keys += buf[i];
    // fread gives 0 at the end of the file and on an error alike, and only this flag tells them
    // apart. It has to be read before fclose, after which the stream may not be touched.
    const bool error = std::ferror(in);
    if (!from_stdin) std::fclose(in);
    if (error) fail(std::string("cannot read ") + path);
    return keys;
}

void print_screen(bool attrs) {
    const pc::Screen s = pc::screen();
    std::string out = host::screen_text();
    // Room for the longest cursor line: 7 + 11 + 1 + 11 + 7 + 4 + 1 = 42 characters with two ints
    // of full length, and the closing null.
    char line[64];
    // The screen counts the cursor from 0 and the output from 1, so the top left corner prints as
    // "cursor 1 1".
    std::snprintf(line, sizeof line, "cursor %d %d shape %04X\n", s.cursor_x + 1, s.cursor_y + 1, unsigned(s.shape));
    out += line;
    if (attrs)
        for (int y = 1; y <= s.rows; y++) {
            // Two hex digits a cell with nothing between them: a row of 80 columns makes 160
            // characters.
            for (int x = 1; x <= s.cols; x++) {
                std::snprintf(line, sizeof line, "%02X", unsigned(host::attr_at(x, y)));
                out += line;
            }
            out += '\n';
        }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

} // namespace

int main(int argc, char **argv) {
    bool demo = false, attrs = false, frames = false;
    cli::Display display;
    // -1 sets no limit; the option takes 0 and up, and 0 makes the very first allocation fail.
    long fail_after = -1;
    const char *keys_file = nullptr;
    std::string key_log; // a journal's key log, to replay first
    std::vector<std::string> key_args;

    cli::parse({"kestavo-replay",
                "[options] [--keys-file FILE | KEYS...]",
                about,
                {
                    {"--demo", nullptr, "run the sample form of the field editors instead",
                     [&](const char *) { demo = true; }},
                    cli::adapter_option(display, "vga"),
                    cli::mode_option(display),
                    {"--attrs", nullptr, "after the screen, each row's attributes in hex",
                     [&](const char *) { attrs = true; }},
                    {"--frames", nullptr,
                     "print the screen at every wait, headed by \"-- key\"\n"
                     "or \"-- sleep N\" (and \"-- exit N\" if the program ends)",
                     [&](const char *) { frames = true; }},
                    {"--fail-alloc-after", "N", "let N window buffers be allocated, then fail",
                     [&](const char *v) { fail_after = cli::number("--fail-alloc-after", v, 0, 1000000000L); }},
                    {"--keys-file", "FILE",
                     "read the keys from FILE (\"-\" for standard input);\nits line breaks are not keys",
                     [&](const char *v) { keys_file = v; }},
                    {"--journal", "DIR",
                     "replay the run in the journal DIR of kestavo --journal:\n"
                     "its key log's keys on its adapter and mode, then any KEYS",
                     [&](const char *v) { key_log = std::string(v) + "/" + journal::keylog_name; }},
                    {"--key-log", "FILE", "the same from a key log file (DIR/keys.log)",
                     [&](const char *v) { key_log = v; }},
                },
                [&](const char *keys) { key_args.push_back(keys); },
                after,
                /* dashed_operands: keys such as "-5" */ true},
               argc, argv);
    // Has to come before the file's keys are added to key_args below, or --keys-file would always
    // clash with itself.
    if (keys_file && !key_args.empty()) fail("give the keys either in a file or as arguments, not both");

    std::vector<host::Key> script;
    std::string error;
    if (keys_file) key_args.push_back(read_keys_file(keys_file));
    // Each argument is parsed on its own into the same script, so a name in angle brackets cannot
    // run from one argument into the next.
    for (const std::string &k : key_args)
        if (!keyscript::parse_keys(k, script, &error)) fail(error);

    if (!key_log.empty()) {
        // The run as the operator had it: the key log's machine, its keys first.
        if (demo || display.adapter || display.mode >= 0) fail("a key log brings its own program, adapter and mode");
        journal::KeyLog log;
        if (!journal::read_keylog(key_log, log, &error)) fail(error);
        display.adapter = log.adapter;
        display.mode = log.mode;
        std::vector<host::Key> logged;
        for (const journal::LoggedKey &k : log.keys) logged.push_back({k.word, k.shift});
        // Logged keys go in front: a log of 2 and <enter> with "n" as KEYS plays 2, <enter>, n.
        script.insert(script.begin(), logged.begin(), logged.end());
    }
    // Comes after the key log has filled in `display`, so a logged adapter and mode pass the same
    // check as typed ones.
    cli::check_display(display);
    const pc::Adapter adapter = display.adapter.value_or(pc::Adapter::vga_colour);
    fresh::machine(adapter, uint8_t(cli::start_mode(display, adapter)));
    // Power-on turns the allocation limit off, so it is set only once the machine is fresh.
    rt::fail_alloc_after(fail_after);

    host::Headless h;
    h.script = std::move(script);
    if (frames)
        h.on_wait = [&](const char *what, unsigned seconds) {
            if (std::strcmp(what, "sleep") == 0)
                std::printf("-- sleep %u\n", seconds);
            else
                std::printf("-- %s\n", what);
            print_screen(attrs);
        };

    const host::Outcome o = host::run(h, demo ? demo::main : app::main);
    if (frames && o.exited) std::printf("-- exit %d\n", o.status);
    // With --frames the wait that ran out of keys has already printed the last screen, so it is
    // printed again only after an exit.
    if (!frames || o.exited) print_screen(attrs);
    std::fflush(stdout);
    app::reset_state(); // gives back the buffer of the window the script left open
    // Running out of keys is a normal end and gives 0; otherwise the program's own status is
    // passed on.
    return o.exited ? o.status : 0;
}
