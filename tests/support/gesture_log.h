// What a test host recorded of a plug-in's edits, as entries "begin <id>", "perform <id>" and
// "end <id>" in the order they came: the checks that the gestures in it are whole.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace tavix::test {

// What is wrong with the gestures of a log, or "" when nothing is: a begin on a parameter whose
// gesture is open (nested), an end without a begin, a gesture still open at the end of the log, and,
// unless values may come alone (a CLAP host takes a value outside any gesture), a perform outside its
// parameter's gesture.
inline std::string gestureFault(const std::vector<std::string>& log, bool valuesMayComeAlone = false) {
    std::vector<std::string> open;
    const auto isOpen = [&](const std::string& id) {
        return std::find(open.begin(), open.end(), id) != open.end();
    };
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::string& e = log[i];
        const std::size_t space = e.find(' ');
        const std::string what = e.substr(0, space), id = e.substr(space + 1);
        const std::string at = " at " + std::to_string(i) + ": " + e;
        if (what == "begin") {
            if (isOpen(id)) return "nested begin" + at;
            open.push_back(id);
        } else if (what == "perform") {
            if (!isOpen(id) && !valuesMayComeAlone) return "perform outside a gesture" + at;
        } else if (what == "end") {
            if (!isOpen(id)) return "end without begin" + at;
            open.erase(std::find(open.begin(), open.end(), id));
        }
    }
    return open.empty() ? "" : "gesture on " + open.front() + " left open";
}

// The log of one gesture on `id` with at least one value in it, or "": "begin id", "perform id" one
// or more times, "end id". A host may be handed several waiting values of a drag as the last of them,
// so their number is not fixed.
inline std::string oneGestureFault(const std::vector<std::string>& log, int id) {
    const std::string p = std::to_string(id);
    if (log.size() < 3 || log.front() != "begin " + p || log.back() != "end " + p)
        return "not one gesture on " + p;
    for (std::size_t i = 1; i + 1 < log.size(); ++i)
        if (log[i] != "perform " + p) return "not one gesture on " + p + ": " + log[i];
    return "";
}

// The log of a recall of the sound parameters `ids`: a begin on each, a value of each, an end of each,
// in that order.
inline std::vector<std::string> recallLog(const std::vector<int>& ids) {
    std::vector<std::string> out;
    for (const char* what : {"begin ", "perform ", "end "})
        for (int id : ids)
            out.push_back(what + std::to_string(id));
    return out;
}

} // namespace tavix::test
