// program.cpp - the weighing program on a parked thread.
#include "board/program.h"

#include "app/app.h"
#include "fresh/fresh.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace board::program {

namespace {

// What the weighing loop reports, counted on the program's thread while the
// board waits for it.
size_t runs = 0, lots_final = 0;
bool continuing = false; // PRESS ANY KEY TO CONTINUE is open

void on_step(app::Step step, const app::Figures &) {
    if (step == app::Step::run) {
        runs++;
        lots_final = 0;
        continuing = false;
    } else if (step == app::Step::lot) {
        lots_final++;
        continuing = true;
    }
}

// The hand-over between the board and the program: one of them runs at a
// time, the other waits on `turn`.
class Parked : public pc::Host {
public:
    std::mutex lock;
    std::condition_variable turn;
    std::vector<host::Key> keys; // handed over, not yet taken
    size_t next = 0;
    bool waiting = false;        // the program waits for keys
    bool quit = false;           // the program is to end
    bool done = false;           // the program's thread has finished

    void wait_key() override {
        std::unique_lock<std::mutex> l(lock);
        if (next >= keys.size()) {
            keys.clear();
            next = 0;
            waiting = true;
            turn.notify_all();
            turn.wait(l, [this] { return quit || next < keys.size(); });
            waiting = false;
        }
        if (quit) throw host::Halt{};
        continuing = false; // the key that closes the continue window moves to the next lot
        const host::Key k = keys[next++];
        pc::kb_push(k.word, k.shift);
    }
    void sleep(unsigned) override {}
    [[noreturn]] void exit(int status) override { throw host::Exit{status}; }
};

Parked *parked = nullptr;
std::thread runner;
size_t count = 0;
bool finished = false;

void program_thread(Parked *p) {
    pc::set_host(p);
    try {
        app::main();
    } catch (const host::Halt &) {
    } catch (const host::Exit &) {
    }
    pc::set_host(nullptr);
    std::lock_guard<std::mutex> l(p->lock);
    p->done = true;
    p->turn.notify_all();
}

// Wait until the program waits for keys or has finished.
void wait_for_program() {
    std::unique_lock<std::mutex> l(parked->lock);
    parked->turn.wait(l, [] { return parked->done || (parked->waiting && parked->next >= parked->keys.size()); });
    finished = parked->done;
}

} // namespace

void stop() {
    if (!parked) return;
    {
        std::lock_guard<std::mutex> l(parked->lock);
        parked->quit = true;
        parked->turn.notify_all();
    }
    runner.join();
    delete parked;
    parked = nullptr;
    count = 0;
    finished = false;
}

bool start(pc::Adapter kind, uint8_t mode) {
    stop();
    if (!fresh::machine(kind, mode)) return false;
    runs = lots_final = 0;
    continuing = false;
    app::watch(on_step);
    parked = new Parked;
    runner = std::thread(program_thread, parked);
    wait_for_program();
    return true;
}

void type(const std::vector<host::Key> &keys) {
    if (!parked || finished || keys.empty()) return;
    {
        std::lock_guard<std::mutex> l(parked->lock);
        parked->keys.insert(parked->keys.end(), keys.begin(), keys.end());
        parked->turn.notify_all();
    }
    count += keys.size();
    wait_for_program();
}

size_t typed() { return count; }

size_t runs_begun() { return runs; }

size_t lot() { return continuing ? lots_final : lots_final + 1; }

bool ended() { return finished; }

Screen screen() {
    Screen out;
    const pc::Screen s = pc::screen();
    out.cols = s.cols;
    out.rows = s.rows;
    out.mono = s.mono;
    out.cursor_x = s.cursor_x;
    out.cursor_y = s.cursor_y;
    // Bit 5 of the start line hides the cursor.
    out.cursor_shown = !(s.shape & 0x2000);
    out.cells.reserve(size_t(s.cols * s.rows));
    for (int y = 0; y < s.rows; y++)
        for (int x = 0; x < s.cols; x++) out.cells.push_back(pc::cell(s, x, y));
    return out;
}

} // namespace board::program
