// session.cpp - a journal session on the headless host.
#include "session.h"

#include "app/app.h"
#include "fresh/fresh.h"
#include "journal/files.h"
#include "journal/journal.h"
#include "keyscript/keyscript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace session {

namespace fs = std::filesystem;

Screen screen() {
    const pc::Screen s = pc::screen();
    Screen out;
    // Cells go in row by row, so cell (x, y) lands at y * cols + x: on an 80-column screen, (5, 2)
    // is cell 165.
    for (int y = 0; y < s.rows; y++)
        for (int x = 0; x < s.cols; x++) out.cells.push_back(pc::cell(s, x, y));
    out.cursor_x = s.cursor_x;
    out.cursor_y = s.cursor_y;
    out.shape = s.shape;
    return out;
}

std::vector<host::Key> keys(const std::string &names) {
    return keyscript::keys_of(names);
}

namespace {

// The headless host, with a scale when the options have one.
struct Host : host::Headless {
    const Options *options = nullptr;
    std::optional<ZeroCheck> zero_check() override {
        if (!options->scale) return std::nullopt;
        // ADD_FAILURE records the failure without leaving the function, so a default ZeroCheck
        // still has to be returned.
        if (!options->zero) {
            ADD_FAILURE() << "a zero check asked for";
            return ZeroCheck{};
        }
        return options->zero();
    }
};

} // namespace

std::string run(const fs::path &dir, const std::vector<host::Key> &keys, int *status,
                const std::function<void(const char *, unsigned)> &on_wait, const Options &options) {
    if (status) *status = 0;
    std::string error;
    journal::Opened opened; // the run brought back keeps its own adapter and mode
    // A refused open returns before any host is set, with `status` left at 0.
    if (!journal::open({.dir = dir.string(), .first_ticket = options.first, .weigher = options.weigher, .zero_checks = options.scale, .heard = options.heard},
                       &error, &opened)) return error;
    fresh::machine(opened.adapter, opened.mode);
    Host h;
    h.options = &options;
    h.script = keys;
    h.on_wait = on_wait;
    pc::set_host(&h);
    // Running out of keys or a normal exit leaves `error` empty; only a pc::Stop fills it and sets
    // `status`.
    try {
        journal::start();
        app::main();
    } catch (const host::Halt &) {
    } catch (const host::Exit &) {
    } catch (const pc::Stop &e) {
        if (status) *status = e.status;
        error = e.what();
    }
    journal::close();
    journal::fault_after(-1, false);
    // `h` is local to this call, so the pointer to it must be gone before returning.
    pc::set_host(nullptr);
    return error;
}

// A file that cannot be opened reads as "".
std::string read(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string without_hash(const std::string &text) {
    std::stringstream in(text);
    std::string out;
    bool chained = false;
    for (std::string line; std::getline(in, line);) {
        // `out` is empty only at the first line, so the header alone decides for the whole text:
        // "a,b,hash" becomes "a,b", and a later "1,2,9f" becomes "1,2".
        if (out.empty()) chained = line.ends_with(",hash");
        if (chained) line.resize(line.rfind(','));
        out += line + "\n";
    }
    return out;
}

std::string lots(const fs::path &dir) {
    std::stringstream in(without_hash(read(dir / "lots.csv")));
    std::string out;
    // Cuts through the first comma, in the header too. Without a comma, npos + 1 wraps to 0 and
    // the line stays whole.
    for (std::string line; std::getline(in, line);) out += line.substr(line.find(',') + 1) + "\n";
    return out;
}

std::string keylog(const fs::path &dir) { return read(dir / "keys.log"); }

// Needs a running test for its name. The process id and counter keep paths apart; the folder
// itself is not created here.
TempDir::TempDir() {
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    static int n = 0;
    path = fs::temp_directory_path() /
           ("kestavo-journal-" + std::string(info->name()) + "-" + std::to_string(getpid()) + "-" + std::to_string(++n));
    fs::remove_all(path);
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure instead of throwing, which in a destructor
    // would end the process.
    std::error_code ec;
    fs::remove_all(path, ec);
}

} // namespace session
