// say.h - a trouble said once, and said once when it is over: a follower
// looks at its folder at every change, and a fault that lasts (a printer
// away, a file that is not a regular file) is one line, not one a look.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace folder {

class SayOnce {
public:
    using Sink = std::function<void(const std::string &line)>;
    explicit SayOnce(Sink sink) : sink_(std::move(sink)) {}

    // The trouble of `topic` is now `what`: said unless it was the last
    // thing said of that topic.
    void trouble(const std::string &topic, const std::string &what);
    // The trouble of `topic` is over: `line` said (when not empty) if there
    // was one.
    void over(const std::string &topic, const std::string &line = "");
    // What is wrong with `topic` now ("" when nothing).
    std::string of(const std::string &topic) const;
    // A line said as it is, whatever was said before.
    void say(const std::string &line) const { sink_(line); }

private:
    Sink sink_;
    std::map<std::string, std::string> troubles_;
};

} // namespace folder
