// chained.h - what the fuzz targets of the journal's chained files share: a
// file made anew from what its reader found, each line given the hash
// that follows the one before it.
#pragma once

#include "fuzz/check.h"
#include "journal/chain.h"

#include <string>

namespace fuzz {

constexpr const char *journal_id = "0123456789abcdef0123456789abcdef";

// `text`'s first line, then each link of `c` with its hash made anew.
inline std::string rechained(const std::string &text, const journal::Chain &c, const std::string &name) {
    std::string out = text.substr(0, text.find('\n') + 1);
    journal::Hash h = journal::chain_start(journal_id, name);
    for (const journal::Chain::Link &link : c.links) {
        h = journal::chain_next(h, link.text);
        out += link.text + "," + journal::hex(h) + "\n";
    }
    return out;
}

// The chain of a file as read is checked link by link; made anew, read
// again with `parse` (its chain in `File::chain`), it holds.
template <class File, class Parse>
void check_chain(const std::string &text, const File &f, const std::string &name, Parse parse) {
    if (!f.chain.chained) return;
    if (journal::check_chain(f.chain, journal_id, name).hashes.size() != f.chain.links.size())
        broken_on("a link of the chain without its hash", text);
    const std::string again_text = rechained(text, f.chain, name);
    File again;
    std::string why;
    if (!parse(again_text, again, &why) || !journal::check_chain(again.chain, journal_id, name).holds())
        broken_on("a chain made anew does not hold", again_text);
}

} // namespace fuzz
