// say.cpp - troubles said once.
#include "folder/say.h"

namespace folder {

void SayOnce::trouble(const std::string &topic, const std::string &what) {
    if (what.empty()) return over(topic);
    // A new topic gets an empty entry here, and `what` is not empty at this point, so a first
    // trouble is always said.
    std::string &was = troubles_[topic];
    if (was == what) return;
    was = what;
    sink_(what);
}

void SayOnce::over(const std::string &topic, const std::string &line) {
    const auto it = troubles_.find(topic);
    if (it == troubles_.end()) return;
    // Forgotten, so that the same trouble is said again if it comes back.
    troubles_.erase(it);
    if (!line.empty()) sink_(line);
}

std::string SayOnce::of(const std::string &topic) const {
    const auto it = troubles_.find(topic);
    return it == troubles_.end() ? std::string() : it->second;
}

} // namespace folder
