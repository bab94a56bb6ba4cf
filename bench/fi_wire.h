// What a Function Image upload puts on the wire: the bound a paced upload is measured against.
#pragma once

// Bytes on the wire, both ways, of one upload of two blocks of `words` words: every frame of
// the exchange and its acknowledgement, nothing else.
struct WireCount {
    unsigned long long bytes = 0;
    unsigned long long exchanges = 0;
};

inline WireCount wireOf(unsigned words) {
    WireCount c;
    auto exchange = [&](unsigned request, unsigned answer) {
        c.bytes += request + answer;
        ++c.exchanges;
    };
    exchange(3, 3);  // LoadFIReq, LoadFIAck
    exchange(4, 3);  // SendNdb
    for (int block = 0; block < 2; ++block) {
        exchange(7, 3);  // SendDbHdr
        for (unsigned left = words * 2; left > 0;) {
            const unsigned n = left < 128 ? left : 128;
            exchange(3 + n, 3);  // SendDbData
            left -= n;
        }
    }
    exchange(7, 3);   // activation SendDbHdr
    exchange(11, 3);  // FICheckSum
    exchange(3, 7);   // FIProdCode
    c.bytes += 3;     // FILoaded
    return c;
}
