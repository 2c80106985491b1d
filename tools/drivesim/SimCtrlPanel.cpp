#include "tools/drivesim/SimCtrlPanel.h"

namespace vo {

namespace {

int64_t Get(SimDrive& D, uint16_t Upid, bool Signed = false) {
    const SimParameter* p = D.FindParameter(Upid);
    if (!p || p->ram.empty() || p->ram.size() > 8) return 0;
    uint64_t v = 0;
    for (size_t i = p->ram.size(); i-- > 0;) v = (v << 8) | uint8_t(p->ram[i]);
    if (Signed && p->ram.size() < 8 && (v >> (8 * p->ram.size() - 1)) & 1) v |= ~0ULL << (8 * p->ram.size());
    return int64_t(v);
}

void Set(SimDrive& D, uint16_t Upid, int64_t Value) {
    SimParameter* p = D.FindParameter(Upid);
    if (!p) return;
    uint64_t v = uint64_t(Value);
    for (size_t i = 0; i < p->ram.size(); ++i, v >>= 8) p->ram[i] = char(v & 0xFF);
}

} // namespace

void SimControlPanelAfterWrite(SimDrive& Drive, uint16_t Upid) {
    if (!Drive.FindParameter(6000) || !Drive.FindParameter(6049)) return;
    if (Upid == 6001 || Upid == 6002 || Upid == 6004) {
        const int64_t mask = Get(Drive, 6001);
        Set(Drive, 6000, (Get(Drive, 6004) & mask) | (Get(Drive, 6002) & ~mask));
    } else if (Upid == 6048) {
        const SimParameter* h = Drive.FindParameter(6048);
        const bool wide = h->ram.size() >= 4;
        const int64_t t = wide ? 0xFF : 0xF;
        const int64_t header = Get(Drive, 6048);
        if ((header & t) == (Get(Drive, 6049) & t)) return;
        Set(Drive, 6049, header);
        const SimParameter* data = Drive.FindParameter(6100);
        const SimBytes bytes = data ? data->ram : SimBytes();
        const auto word = [&](size_t k) {
            uint32_t w = 0;
            for (size_t b = 4; b-- > 0;) w = (w << 8) | (4 * k + b < bytes.size() ? uint8_t(bytes[4 * k + b]) : 0);
            return w;
        };
        for (uint16_t k = 0; k < 8; ++k) Set(Drive, uint16_t(6050 + k), word(k));
        const int64_t ids = wide ? (header >> 16) & 0xFFFF : (header >> 4) & 0xFFF;
        if (ids == (wide ? 0x0101 : 0x011)) {
            const int64_t inc = int32_t(word(0));
            Set(Drive, 6008, Get(Drive, 6008, true) + inc);
            Set(Drive, 6007, Get(Drive, 6007, true) + inc);
        }
    } else if (Upid >= 6061 && Upid <= 6066) {
        const int64_t in = (Get(Drive, 6061) & ~Get(Drive, 6062)) | (Get(Drive, 6063) & Get(Drive, 6062));
        const int64_t out = (Get(Drive, 6064) & ~Get(Drive, 6065)) | (Get(Drive, 6066) & Get(Drive, 6065));
        Set(Drive, 6068, in | out);
    }
}

} // namespace vo
