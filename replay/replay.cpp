// replay.cpp - kestavo-replay: runs the weighing program (or the sample
// form of the editors) on the headless host, types a script of keys into
// it and prints what the screen shows.
#include "replay/keys.h"

#include "app/app.h"
#include "demo/demo.h"
#include "fresh/fresh.h"
#include "host/headless.h"
#include "pc/pc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *usage = R"(usage: kestavo-replay [options] [--keys-file FILE | KEYS...]

Runs the weighing program on an emulated PC with a virtual clock, types the
keys into it, and when it waits for a key and none is left, prints the
screen: each row as UTF-8, then "cursor X Y shape HHHH".

options:
  --demo                  run the sample form of the field editors instead
  --adapter NAME          mda, cga, ega-mono, ega, vga-mono or vga (default vga)
  --mode N                display mode at start (default 3; 7 on mda and the
                          monochrome displays)
  --attrs                 after the screen, each row's attributes in hex
  --frames                print the screen at every wait, headed by "-- key"
                          or "-- sleep N" (and "-- exit N" if the program ends)
  --fail-alloc-after N    let N window buffers be allocated, then fail
  --keys-file FILE        read the keys from FILE ("-" for standard input);
                          its line breaks are not keys
  --help                  show this text

KEYS: plain characters type themselves; other keys are named in angle
brackets: <enter> <esc> <bs> <tab> <space> <up> <down> <left> <right> <home>
<end> <ins> <del> <f1>..<f10> <alt-X> <alt-space> <shift-space> <ctrl-space>
<ctrl-X> <raw:HHHH> (a BIOS keystroke word), <lt> for "<".
Example: kestavo-replay '<enter>2<enter>1001<enter>n'

Exit status: 0, or the program's own status when it ends by itself; 2 for
a bad command line.
)";

// Ends the process with status 2. Being noreturn, it can stand in a failing branch with no return
// after it, as in the value lambda of main.
[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "kestavo-replay: %s\n", message.c_str());
    std::exit(2);
}

// Accepts a decimal number that fills the whole string and lies in lo..hi; otherwise `out` keeps
// its value. A number too big for long comes back from strtol as LONG_MAX, which is above both
// limits used here, so it is refused as well.
bool parse_number(const char *s, long lo, long hi, long *out) {
    char *end = nullptr;
    const long v = std::strtol(s, &end, 10);
    // An empty string needs its own test: strtol gives 0 for it with `end` at the terminator,
    // which would pass as a 0. For "12x", `end` stops at the x.
    if (!*s || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Line breaks are dropped before the keys are parsed, so a name may even run over two lines: "<en"
// and "ter>" join to <enter>.
std::string read_keys_file(const char *path) {
    const bool from_stdin = std::strcmp(path, "-") == 0;
    std::FILE *in = from_stdin ? stdin : std::fopen(path, "rb");
    if (!in) fail(std::string("cannot read ") + path);
    // A read error (a directory, say) is refused too, not taken for no keys.
    std::string keys;
    char buf[4096];
    size_t n;
    // fread gives 0 at the end of the file and on an error alike; ferror tells them apart after
    // the loop.
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        for (size_t i = 0; i < n; i++)
            if (buf[i] != '\n' && buf[i] != '\r') keys += buf[i];
    // Must be asked before fclose, after which the stream may not be used.
    const bool error = std::ferror(in);
    if (!from_stdin) std::fclose(in);
    if (error) fail(std::string("cannot read ") + path);
    return keys;
}

void print_screen(bool attrs) {
    const pc::Screen s = pc::screen();
    std::string out = host::screen_text();
    char line[64];
    // The cursor is held from 0 and printed from 1, so the top left cell reads "cursor 1 1",
    // matching the coordinates attr_at takes below.
    std::snprintf(line, sizeof line, "cursor %d %d shape %04X\n", s.cursor_x + 1, s.cursor_y + 1, unsigned(s.shape));
    out += line;
    if (attrs)
        for (int y = 1; y <= s.rows; y++) {
            for (int x = 1; x <= s.cols; x++) {
                // Two digits a cell with no gap: a row of 80 columns gives 160 characters.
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
    pc::Adapter adapter = pc::Adapter::vga_colour;
    // -1 marks an option not given; parse_number lets no negative through, so the two cannot be
    // confused.
    long mode = -1, fail_after = -1;
    const char *keys_file = nullptr;
    std::vector<std::string> key_args;

    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // Takes the next argument, whatever it looks like, and moves `i` past it so that the loop
        // does not read it as an option or as keys.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "--demo") {
            demo = true;
        } else if (a == "--attrs") {
            attrs = true;
        } else if (a == "--frames") {
            frames = true;
        } else if (a == "--adapter") {
            const char *name = value();
            if (!pc::adapter_from_name(name, &adapter)) fail(std::string("unknown adapter ") + name);
        } else if (a == "--mode") {
            if (!parse_number(value(), 0, 255, &mode)) fail("--mode needs a number from 0 to 255");
        } else if (a == "--fail-alloc-after") {
            if (!parse_number(value(), 0, 1000000000L, &fail_after)) fail("--fail-alloc-after needs a number");
        } else if (a == "--keys-file") {
            keys_file = value();
        } else if (a == "--") {
            // Everything after "--" is keys, even text that begins with two dashes. The inner loop
            // uses up `i`, which ends the outer one too.
            for (i++; i < argc; i++) key_args.push_back(argv[i]);
        } else if (a.starts_with("--")) {
            fail("unknown option " + a + " (see --help)");
        } else {
            key_args.push_back(a);
        }
    }
    // Has to come before the file is read, since its text is then added to key_args as well.
    if (keys_file && !key_args.empty()) fail("give the keys either in a file or as arguments, not both");

    std::vector<host::Key> script;
    std::string error;
    if (keys_file) key_args.push_back(read_keys_file(keys_file));
    // Arguments are parsed one by one into the same script: "12" and "34" type 1234 with no space
    // between, and a name cannot be split over two of them.
    for (const std::string &k : key_args)
        if (!replay::parse_keys(k, script, &error)) fail(error);

    // Settled only after all options are read, so --adapter and --mode may come in either order.
    if (mode < 0) mode = pc::is_mono(adapter) ? 7 : 3;
    if (!fresh::machine(adapter, uint8_t(mode)))
        fail("the " + std::string(pc::adapter_name(adapter)) + " adapter cannot show mode " + std::to_string(mode));
    rt::fail_alloc_after(fail_after);

    host::Headless h;
    h.script = std::move(script);
    if (frames)
        h.on_wait = [&](const char *what, unsigned seconds) {
            // Only a sleep prints its seconds; any other wait is headed by its name alone.
            if (std::strcmp(what, "sleep") == 0)
                std::printf("-- sleep %u\n", seconds);
            else
                std::printf("-- %s\n", what);
            print_screen(attrs);
        };

    const host::Outcome o = host::run(h, demo ? demo::main : app::main);
    if (frames && o.exited) std::printf("-- exit %d\n", o.status);
    // With --frames each wait has printed its own screen, so a last one is due only when the
    // program ended by itself.
    if (!frames || o.exited) print_screen(attrs);
    std::fflush(stdout);
    app::reset_state(); // gives back the buffer of the window the script left open
    return o.exited ? o.status : 0;
}
