// chain.cpp - the hashes of the journal's chained files, and its id.
#include "journal/chain.h"

#include "folder/file.h"
#include "journal/files.h"

#include <cerrno>
#include <cstdio>
#include <sodium.h>

namespace journal {

namespace {

// Hashes byte strings into chains in which each link covers the one before it, and rechecks such
// chains from their start. The start mixes in the journal's id and the file's name, so the same
// records under another id or name hash differently. Hashes are compared and chained as bytes but
// stored as hex, so a stored field is parsed before it takes part in a check. The id must be read
// or made before a chain can start; nothing here keeps state between calls.
Hash sha256(uint8_t prefix, std::string_view a, std::string_view b = {}) {
    crypto_hash_sha256_state s;
    crypto_hash_sha256_init(&s);
    crypto_hash_sha256_update(&s, &prefix, 1);
    crypto_hash_sha256_update(&s, reinterpret_cast<const unsigned char *>(a.data()), a.size());
    crypto_hash_sha256_update(&s, reinterpret_cast<const unsigned char *>(b.data()), b.size());
    Hash h;
    crypto_hash_sha256_final(&s, h.data());
    return h;
}

// A view into `h`, not a copy: `h` must outlive it.
std::string_view bytes(const Hash &h) { return {reinterpret_cast<const char *>(h.data()), h.size()}; }

// Upper-case digits are refused, so an id has one spelling; its text goes into chain_start, where
// another spelling would give another chain.
bool is_id(const std::string &s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

} // namespace

Hash leaf_hash(std::string_view data) { return sha256(0x00, data); }
Hash node_hash(const Hash &left, const Hash &right) { return sha256(0x01, bytes(left), bytes(right)); }

Hash chain_start(const std::string &id, const std::string &name) {
    return leaf_hash("kestavo-journal " + id + " " + name);
}

std::string hex(const Hash &h) {
    char out[65];
    // Each call writes two digits and a null that the next one overwrites; the last, at offset 62,
    // fills the 65 bytes exactly.
    for (size_t i = 0; i < h.size(); i++) std::snprintf(out + 2 * i, 3, "%02x", h[i]);
    return std::string(out, 64);
}

bool parse_hex(const std::string &s, Hash &h) {
    if (s.size() != 64) return false;
    for (size_t i = 0; i < h.size(); i++) {
        int v = 0;
        // "3f" gives 3, then 3 << 4 | 15 = 63. A bad digit returns at once, with the bytes before
        // it already stored in `h`.
        for (char c : s.substr(2 * i, 2)) {
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else return false;
        }
        h[i] = uint8_t(v);
    }
    return true;
}

std::string short_id(const Hash &h) {
    char out[16];
    std::snprintf(out, sizeof out, "%02X%02X-%02X%02X", h[0], h[1], h[2], h[3]);
    return out;
}

bool read_journal_id(const std::string &dir, std::string &id, bool *missing, std::string *why) {
    *missing = false;
    std::string text;
    const std::string path = dir + "/" + id_name;
    if (!folder::read_file(path, text, why)) {
        if (errno == ENOENT) {
            *missing = true;
            return true;
        }
        *why = path + ": " + *why;
        return false;
    }
    // The line end is tested first, so an empty file never reaches the size() - 1.
    if (!text.ends_with('\n') || !is_id(text.substr(0, text.size() - 1))) {
        *why = path + ": not a journal's id (one line of 32 hex digits)";
        return false;
    }
    id = text.substr(0, 32);
    return true;
}

bool make_journal_id(int dir_fd, const std::string &dir, std::string &id, std::string *why) {
    // sodium_init gives 1 when it has run before, so only a negative result is a failure.
    if (sodium_init() < 0) {
        *why = "the random number source cannot be opened";
        return false;
    }
    uint8_t random[16];
    randombytes_buf(random, sizeof random);
    id.clear();
    for (uint8_t b : random) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        id += two;
    }
    // `id` is filled before the write, so only a true result means it is on disk.
    return replace_synced(dir_fd, dir + "/" + id_name, id + "\n", why);
}

std::vector<std::string> hashes_of(const Chain &c, const std::vector<size_t> &lines) {
    std::vector<std::string> out(lines.size());
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        while (at < c.links.size() && c.links[at].line < lines[i]) at++;
        if (at < c.links.size() && c.links[at].line == lines[i]) out[i] = c.links[at].hash;
    }
    return out;
}

bool split_hash(const std::string &line, std::string &text, std::string &hash) {
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) return false;
    std::string after = line.substr(comma + 1); // `line` may be `text` itself
    text = line.substr(0, comma);
    hash = std::move(after);
    return true;
}

ChainCheck check_chain(const Chain &c, const std::string &id, const std::string &name) {
    ChainCheck out;
    const Hash start = chain_start(id, name);
    Hash before = start;
    size_t previous = 0; // the line of the link before
    for (const Chain::Link &link : c.links) {
        const Hash h = chain_next(before, link.text);
        out.hashes.push_back(h);
        Hash stored{};
        if (!parse_hex(link.hash, stored)) {
            out.breaks.push_back({link.line, "its hash field holds no hash"});
            // With no stored hash to go on from, the computed one stands in, so the next line can
            // still be checked.
            before = h;
            previous = link.line;
            continue;
        }
        if (stored != h)
            out.breaks.push_back({link.line, out.hashes.size() == 1
                                                 ? "its hash is not that of the file's first record: changed after it was written"
                                                 : "its hash does not follow line " + std::to_string(previous) +
                                                       "'s: changed after it was written, or lines removed, moved or "
                                                       "added before it"});
        before = stored; // the next line is checked against what this one holds
        previous = link.line;
    }
    out.head = before;
    return out;
}

} // namespace journal
