// Tar archives made byte by byte for tests: ustar headers with a correct
// checksum (or a broken one on purpose), sizes in octal or base-256, GNU long
// names, pax extended headers, the end block, and gzip compression.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace tartest {

inline constexpr size_t BLOCK = 512;

struct header_options {
    char type = '0';
    const char* linkname = "";
    const char* prefix = "";
    bool base256 = false;       // the size in the base-256 form
    bool negative = false;      // a negative base-256 size
    bool bad_checksum = false;  // the checksum off by one
    bool posix_magic = true;    // "ustar\0" "00"; false: the old GNU "ustar  \0"
};

inline void put_octal(std::string& block, size_t at, size_t width, uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
    std::memcpy(&block[at], text, width - 1);
}

// One 512-byte header for an entry of `size` data bytes.
inline std::string header(const std::string& name, uint64_t size, const header_options& o = {}) {
    std::string block(BLOCK, '\0');
    std::memcpy(&block[0], name.data(), std::min<size_t>(name.size(), 100));
    put_octal(block, 100, 8, 0644);
    put_octal(block, 108, 8, 1000);
    put_octal(block, 116, 8, 1000);
    if (o.base256 || o.negative) {
        uint64_t v = size;
        for (int i = 11; i >= 1; i--, v >>= 8) block[124 + i] = static_cast<char>(v & 0xFF);
        block[124] = static_cast<char>(o.negative ? 0xFF : 0x80);
    } else {
        put_octal(block, 124, 12, size);
    }
    put_octal(block, 136, 12, 1700000000);
    block[156] = o.type;
    std::memcpy(&block[157], o.linkname, std::min<size_t>(std::strlen(o.linkname), 100));
    if (o.posix_magic) {
        std::memcpy(&block[257], "ustar\0" "00", 8);
    } else {
        std::memcpy(&block[257], "ustar  \0", 8);
    }
    std::memcpy(&block[265], "zentro", 6);
    std::memcpy(&block[297], "zentro", 6);
    std::memcpy(&block[345], o.prefix, std::min<size_t>(std::strlen(o.prefix), 155));
    std::memset(&block[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    if (o.bad_checksum) sum++;
    char text[8];
    std::snprintf(text, sizeof text, "%06o", sum);
    std::memcpy(&block[148], text, 7);
    return block;
}

inline std::string padding(size_t size) { return std::string((BLOCK - size % BLOCK) % BLOCK, '\0'); }

// A header of the type with the data after it, padded to whole blocks.
inline std::string entry(const std::string& name, const std::string& data, const header_options& o = {}) {
    return header(name, data.size(), o) + data + padding(data.size());
}

inline std::string file(const std::string& name, const std::string& data) { return entry(name, data); }

inline std::string folder(const std::string& name) { return entry(name, "", {.type = '5'}); }

inline std::string link(char type, const std::string& name, const std::string& target) {
    return entry(name, "", {.type = type, .linkname = target.c_str()});
}

// A GNU long-name header naming the next entry.
inline std::string long_name(const std::string& name) {
    return entry("././@LongLink", name + std::string(1, '\0'), {.type = 'L', .posix_magic = false});
}

// One pax record, "<length> key=value\n", its length counting itself.
inline std::string pax_record(const std::string& key, const std::string& value) {
    const size_t body = 1 + key.size() + 1 + value.size() + 1;
    size_t length = body + 1;
    while (std::to_string(length).size() + body != length) length = std::to_string(length).size() + body;
    return std::to_string(length) + " " + key + "=" + value + "\n";
}

inline std::string pax(const std::string& records) { return entry("PaxHeaders/x", records, {.type = 'x'}); }

// The end of an archive: two zero blocks.
inline std::string end() { return std::string(2 * BLOCK, '\0'); }

// The bytes as one gzip member.
inline std::string gzip(const std::string& bytes) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace tartest
