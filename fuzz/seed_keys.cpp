// seed_keys.cpp - the keys of key scripts as the fuzz targets read them:
// for each argument, its keystrokes as three bytes each (the BIOS word low
// byte first, then the shift flags), all on standard output. fuzz/seeds.py
// writes the keys of its seeds with it, so they are read by the one parser.
#include "cli/status.h"
#include "keyscript/keyscript.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    std::string out;
    for (int i = 1; i < argc; i++) {
        std::vector<host::Key> keys;
        std::string error;
        if (!keyscript::parse_keys(argv[i], keys, &error)) {
            std::fprintf(stderr, "seed-keys: %s\n", error.c_str());
            return exit_status::refused;
        }
        for (const host::Key &k : keys) {
            out += char(k.word & 0xFF);
            out += char(k.word >> 8);
            out += char(k.shift);
        }
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? exit_status::ok
                                                                                       : exit_status::failed;
}
