// follow.cpp - the folder followed: inotify, the stop descriptor, one wait.
#include "folder/follow.h"

#include "cli/status.h"
#include "folder/say.h"
#include "folder/tail.h"

#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace folder {

namespace {

// Names made, moved and removed in the folder, and the folder itself going;
// not its files' writes, which only the files asked for are watched for.
constexpr uint32_t dir_events =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t file_events = IN_MODIFY;

class Follower {
public:
    explicit Follower(const Follow &f);
    ~Follower();
    int run();

private:
    std::string path(size_t i) const { return f_.dir + "/" + f_.files[i].name; }
    bool start(int *status);
    void watch_file(size_t i);
    void unwatch_files();
    bool read(size_t i);
    bool drain(bool *folder_news);
    void lose_folder();
    bool folder_back();
    int wait(bool *woke);

    const Follow &f_;
    SayOnce said_;
    int in_ = -1, dir_wd_ = -1, parent_wd_ = -1;
    std::string parent_, name_; // the folder above the folder, and the folder's name in it
    std::vector<std::unique_ptr<Tail>> tails_;
    std::vector<int> wds_;
    std::vector<bool> due_;
};

Follower::Follower(const Follow &f)
    : f_(f), said_([&f](const std::string &line) {
          if (f.say) f.say(line);
      }) {
    for (const File &file : f.files) {
        tails_.push_back(file.lines ? std::make_unique<Tail>(f.dir + "/" + file.name) : nullptr);
        wds_.push_back(-1);
        due_.push_back(true);
    }
    std::string d = f.dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    const size_t slash = d.rfind('/');
    parent_ = slash == std::string::npos ? "." : slash == 0 ? "/" : d.substr(0, slash);
    name_ = slash == std::string::npos ? d : d.substr(slash + 1);
}

Follower::~Follower() {
    if (in_ >= 0) ::close(in_);
}

void Follower::watch_file(size_t i) {
    const int was = wds_[i];
    wds_[i] = inotify_add_watch(in_, path(i).c_str(), file_events);
    // The file replaced: its old inode's writes are none of ours now.
    bool shared = false;
    for (size_t k = 0; k < wds_.size(); k++) shared = shared || wds_[k] == was;
    if (was >= 0 && !shared) inotify_rm_watch(in_, was);
}

void Follower::unwatch_files() {
    for (int &wd : wds_) {
        if (wd >= 0) inotify_rm_watch(in_, wd);
        wd = -1;
    }
}

// The file read on, and its news told; false when there was none.
bool Follower::read(size_t i) {
    const File &file = f_.files[i];
    due_[i] = false;
    if (!tails_[i]) {
        file.news({News::changed, {}, {}, false});
        return true;
    }
    std::string lines, why;
    const Tail::Read got = tails_[i]->read(lines, &why);
    const std::string topic = path(i);
    switch (got) {
    case Tail::Read::same:
        said_.over(topic, topic + ": read again");
        return false;
    case Tail::Read::appended:
    case Tail::Read::restarted:
        said_.over(topic, topic + ": read again");
        due_[i] = tails_[i]->behind();
        file.news({got == Tail::Read::appended ? News::appended : News::restarted, lines, {}, due_[i]});
        return true;
    case Tail::Read::missing:
        said_.over(topic);
        file.news({News::missing, {}, {}, false});
        return true;
    case Tail::Read::refused:
        said_.trouble(topic, topic + ": " + why);
        file.news({News::refused, {}, why, false});
        return true;
    }
    return false;
}

bool Follower::start(int *status) {
    in_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in_ < 0) {
        said_.say(std::string("inotify: ") + std::strerror(errno));
        *status = exit_status::internal;
        return false;
    }
    dir_wd_ = inotify_add_watch(in_, f_.dir.c_str(), dir_events);
    if (dir_wd_ < 0) {
        said_.say(f_.dir + ": cannot watch it: " + std::strerror(errno));
        *status = exit_status::refused;
        return false;
    }
    for (size_t i = 0; i < wds_.size(); i++) watch_file(i);
    return true;
}

// The folder gone (removed, or moved aside): the folder above is watched
// for one made or moved in under its name, only while it is gone (the
// folder above can be busy, /tmp). Without access there it stays gone.
void Follower::lose_folder() {
    if (dir_wd_ >= 0) inotify_rm_watch(in_, dir_wd_);
    dir_wd_ = -1;
    unwatch_files(); // a folder moved aside takes its files' watches with it
    said_.trouble("folder", f_.dir + ": the folder is gone");
    if (parent_wd_ < 0 && name_ != "." && name_ != ".." && !name_.empty())
        parent_wd_ = inotify_add_watch(in_, parent_.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    if (f_.folder) f_.folder(false);
    due_.assign(due_.size(), true);
}

// The folder there again: watched alone, its files read from their start.
bool Follower::folder_back() {
    dir_wd_ = inotify_add_watch(in_, f_.dir.c_str(), dir_events);
    if (dir_wd_ < 0) return false;
    if (parent_wd_ >= 0) inotify_rm_watch(in_, parent_wd_);
    parent_wd_ = -1;
    for (size_t i = 0; i < wds_.size(); i++) watch_file(i);
    said_.over("folder", f_.dir + ": the folder is back");
    if (f_.folder) f_.folder(true);
    due_.assign(due_.size(), true);
    return true;
}

// inotify's queue drained: the files named marked due. False when it
// cannot be read.
bool Follower::drain(bool *folder_news) {
    alignas(inotify_event) char buf[16384];
    bool gone = false, back = false;
    for (;;) {
        const ssize_t n = ::read(in_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            said_.trouble("inotify", std::string("inotify: ") + (n < 0 ? std::strerror(errno) : "nothing read"));
            return false;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) { // events lost: everything may have changed
                for (size_t i = 0; i < wds_.size(); i++) {
                    if (dir_wd_ >= 0) watch_file(i);
                    due_[i] = true;
                }
                back = true;
            } else if (e->wd == dir_wd_ && dir_wd_ >= 0) {
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) gone = true;
                for (size_t i = 0; e->len && i < wds_.size(); i++)
                    if (f_.files[i].name == e->name) {
                        watch_file(i);
                        due_[i] = true;
                    }
            } else if (e->wd == parent_wd_ && parent_wd_ >= 0) {
                back = back || (e->len && name_ == e->name);
            } else {
                for (size_t i = 0; i < wds_.size(); i++)
                    if (wds_[i] == e->wd) {
                        if (e->mask & IN_IGNORED) wds_[i] = -1; // its inode is gone
                        else due_[i] = true;
                    }
            }
        }
    }
    if (gone) lose_folder();
    struct stat st {};
    // Made again at once (or before the folder above was watched).
    if (dir_wd_ < 0 && (back || gone) && ::stat(f_.dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folder_back();
    *folder_news = gone || (back && dir_wd_ >= 0);
    return true;
}

// One wait: for news, the stop descriptor, the program's own descriptors
// and its time. go_on, or the status to end with; `woke` when the
// program's time ran out or the folder came or went.
int Follower::wait(bool *woke) {
    bool behind = false;
    for (bool d : due_) behind = behind || d;
    std::vector<pollfd> fds = {{f_.stop_fd, POLLIN, 0}, {in_, POLLIN, 0}};
    if (f_.poll_add) f_.poll_add(fds);
    const int timeout = behind ? 0 : f_.wait_ms ? f_.wait_ms() : -1;
    const int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno == EINTR) return go_on;
    if (n < 0) {
        said_.trouble("poll", std::string("poll: ") + std::strerror(errno));
        return exit_status::internal;
    }
    if (fds[0].revents) return exit_status::ok; // every stop signal alike
    *woke = n == 0 && !behind;
    if (fds[1].revents) {
        bool folder_news = false;
        if (!drain(&folder_news)) return exit_status::internal;
        *woke = *woke || folder_news;
    }
    return f_.poll_done ? f_.poll_done(fds.data() + 2, fds.size() - 2) : go_on;
}

int Follower::run() {
    int status = go_on;
    if (!start(&status)) return status;
    for (bool woke = true;;) {
        bool news = false;
        for (size_t i = 0; i < due_.size(); i++)
            if (due_[i]) news = read(i) || news;
        if ((news || woke) && f_.round && (status = f_.round()) != go_on) return status;
        woke = false;
        if ((status = wait(&woke)) != go_on) return status;
    }
}

} // namespace

int follow(const Follow &f) { return Follower(f).run(); }

int stop_signals(std::string *why) {
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&mask, sig);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int fd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) *why = std::string("signalfd: ") + std::strerror(errno);
    return fd;
}

} // namespace folder
