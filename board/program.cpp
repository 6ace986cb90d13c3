// program.cpp - the weighing program on a parked thread.
#include "board/program.h"

#include "app/app.h"
#include "fresh/fresh.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace board::program {

namespace {

class Parked;

// The program on its thread, and what the weighing loop reports, counted on
// the program's thread while the board waits for it.
struct State {
    Parked *parked = nullptr;
    std::thread runner;
    size_t count = 0;      // keys typed into the run
    bool finished = false; // the program has ended
    size_t runs = 0, lots_final = 0;
    bool continuing = false; // PRESS ANY KEY TO CONTINUE is open
    size_t drafts = 0;       // scale weights of the lot on the scale
    bool final_lot = false;  // a lot of this run is final: its head and weight as recorded
    long final_head = 0, final_weight = 0;
};
State state;

void on_step(app::Step step, const app::Figures &figures) {
    if (step == app::Step::run) {
        state.runs++;
        state.final_lot = false;
        state.lots_final = 0;
        state.continuing = false;
        state.drafts = 0;
    } else if (step == app::Step::weight) {
        state.drafts++;
    } else if (step == app::Step::lot) {
        state.lots_final++;
        state.final_lot = true;
        state.final_head = long(figures.head);
        state.final_weight = long(figures.weight_shown);
        state.continuing = true;
        state.drafts = 0;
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
        state.continuing = false; // the key that closes the continue window moves to the next lot
        const host::Key k = keys[next++];
        pc::kb_push(k.word, k.shift);
    }
    void sleep(unsigned) override {}
    [[noreturn]] void exit(int status) override { throw host::Exit{status}; }
};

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
    std::unique_lock<std::mutex> l(state.parked->lock);
    const Parked &p = *state.parked;
    state.parked->turn.wait(l, [&p] { return p.done || (p.waiting && p.next >= p.keys.size()); });
    state.finished = state.parked->done;
}

} // namespace

void stop() {
    if (!state.parked) return;
    {
        std::lock_guard<std::mutex> l(state.parked->lock);
        state.parked->quit = true;
        state.parked->turn.notify_all();
    }
    state.runner.join();
    delete state.parked;
    state.parked = nullptr;
    state.count = 0;
    state.finished = false;
}

bool start(pc::Adapter kind, uint8_t mode) {
    stop();
    if (!fresh::machine(kind, mode)) return false;
    state.runs = state.lots_final = state.drafts = 0;
    state.continuing = state.final_lot = false;
    app::watch(on_step);
    state.parked = new Parked;
    state.runner = std::thread(program_thread, state.parked);
    wait_for_program();
    return true;
}

void type(const std::vector<host::Key> &keys) {
    if (!state.parked || state.finished || keys.empty()) return;
    {
        std::lock_guard<std::mutex> l(state.parked->lock);
        state.parked->keys.insert(state.parked->keys.end(), keys.begin(), keys.end());
        state.parked->turn.notify_all();
    }
    state.count += keys.size();
    wait_for_program();
}

size_t typed() { return state.count; }

size_t runs_begun() { return state.runs; }

size_t drafts() { return state.drafts; }

size_t lot() { return state.continuing ? state.lots_final : state.lots_final + 1; }

bool ended() { return state.finished; }

bool last_lot(size_t *lot, long *head, long *weight) {
    if (!state.final_lot) return false;
    *lot = state.lots_final;
    *head = state.final_head;
    *weight = state.final_weight;
    return true;
}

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
