// The SM2 cores on arbitrary bytes: ZelvoSM2Decrypt, ZelvoSM2Verify and the
// key-agreement steps, with integers and points of any length from 0 to 39
// bytes (the cores take at most 32) in exact-size buffers. Flag bits replace
// chosen points by valid ones (G, or the key of GB/T 32918.5 Annex A) so that
// the inputs also get past the curve checks. The results must be those the
// interface lists; nothing else is checked.
// Input: operation byte, flag byte, then length-prefixed fields.
#include <memory>

#include "fuzz_support.h"
#include "morvetilcane.h"

namespace {

using mvt_fuzz::Bytes;

const uint8_t kGx[32] = {0x32, 0xC4, 0xAE, 0x2C, 0x1F, 0x19, 0x81, 0x19, 0x5F, 0x99, 0x04,
                         0x46, 0x6A, 0x39, 0xC9, 0x94, 0x8F, 0xE3, 0x0B, 0xBF, 0xF2, 0x66,
                         0x0B, 0xE1, 0x71, 0x5A, 0x45, 0x89, 0x33, 0x4C, 0x74, 0xC7};
const uint8_t kGy[32] = {0xBC, 0x37, 0x36, 0xA2, 0xF4, 0xF6, 0x77, 0x9C, 0x59, 0xBD, 0xCE,
                         0xE3, 0x6B, 0x69, 0x21, 0x53, 0xD0, 0xA9, 0x87, 0x7C, 0xC6, 0x2A,
                         0x47, 0x40, 0x02, 0xDF, 0x32, 0xE5, 0x21, 0x39, 0xF0, 0xA0};
const uint8_t kPx[32] = {0x09, 0xF9, 0xDF, 0x31, 0x1E, 0x54, 0x21, 0xA1, 0x50, 0xDD, 0x7D,
                         0x16, 0x1E, 0x4B, 0xC5, 0xC6, 0x72, 0x17, 0x9F, 0xAD, 0x18, 0x33,
                         0xFC, 0x07, 0x6B, 0xB0, 0x8F, 0xF3, 0x56, 0xF3, 0x50, 0x20};
const uint8_t kPy[32] = {0xCC, 0xEA, 0x49, 0x0C, 0xE2, 0x67, 0x75, 0xA5, 0x2D, 0xC6, 0xEA,
                         0x71, 0x8C, 0xC1, 0xAA, 0x60, 0x0A, 0xED, 0x05, 0xFB, 0xF3, 0x5E,
                         0x08, 0x4A, 0x66, 0x32, 0xF6, 0x07, 0x2D, 0xA9, 0xAD, 0x13};

// A heap block of exactly the field's size (an integer of 0..39 bytes).
struct Field {
    std::unique_ptr<uint8_t[]> p;
    int len;
};

Field field(mvt_fuzz::Reader &rd) {
    Bytes b = rd.take(rd.byte() % 40);
    Field f{std::unique_ptr<uint8_t[]>(new uint8_t[b.size()]), static_cast<int>(b.size())};
    mvt_fuzz::copy(f.p.get(), b.data(), b.size());
    return f;
}

// A point: two fields, or a valid point when its flag bit is set.
struct Point {
    Field x, y;
};
Point point(mvt_fuzz::Reader &rd, unsigned flags, int bit) {
    Point pt{field(rd), field(rd)};
    if (flags & (1u << bit)) {
        const bool g = flags & (1u << (bit + 1));
        pt.x = Field{std::unique_ptr<uint8_t[]>(new uint8_t[32]), 32};
        pt.y = Field{std::unique_ptr<uint8_t[]>(new uint8_t[32]), 32};
        mvt_fuzz::copy(pt.x.p.get(), g ? kGx : kPx, 32);
        mvt_fuzz::copy(pt.y.p.get(), g ? kGy : kPy, 32);
    }
    return pt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mvt_fuzz::Reader rd(data, size);
    const int op = rd.byte() % 5;
    const unsigned flags = rd.byte();
    uint8_t o1[32], o2[32], o3[32], o4[32], o5[32];
    int l1 = -7, l2 = -7, l3 = -7, l4 = -7;

    switch (op) {
        case 0: {  // ZelvoSM2Decrypt(C1 || C2 || C3, d)
            Field d = field(rd);
            Bytes c = rd.rest();
            if (c.size() > 4096) return 0;
            if (flags & 1) {  // a valid C1 (G) in front
                c.insert(c.begin(), kGy, kGy + 32);
                c.insert(c.begin(), kGx, kGx + 32);
            }
            const int n = static_cast<int>(c.size());
            std::unique_ptr<uint8_t[]> msg(new uint8_t[c.size()]);
            mvt_fuzz::copy(msg.get(), c.data(), c.size());
            std::unique_ptr<uint8_t[]> out(new uint8_t[n > 96 ? c.size() - 96 : 0]);
            const int r = ZelvoSM2Decrypt(msg.get(), n, d.p.get(), d.len, out.get());
            if (n < 96)
                FUZZ_CHECK(r == 0);
            else
                FUZZ_CHECK(r == -1 || r == n - 96);
            break;
        }
        case 1: {  // ZelvoSM2Verify(e, r, s, P)
            Field e = field(rd), r = field(rd), s = field(rd);
            Point p = point(rd, flags, 0);
            const int v = ZelvoSM2Verify(e.p.get(), e.len, r.p.get(), r.len, s.p.get(), s.len, p.x.p.get(), p.x.len,
                                         p.y.p.get(), p.y.len);
            FUZZ_CHECK(v == 0 || v == 1);
            break;
        }
        case 2: {  // B1-B9 with arbitrary RA, PA, dB, PB, IDs
            Point ra = point(rd, flags, 0), pa = point(rd, flags, 2), pb = point(rd, flags, 4);
            Field db = field(rd), ida = field(rd), idb = field(rd);
            const unsigned klen = rd.byte();
            std::unique_ptr<uint8_t[]> kb(new uint8_t[klen]);
            const bool opt = flags & 0x40;
            const int r = ZelvoSM2KeyAgreement_b1_9(
                ra.x.p.get(), ra.x.len, ra.y.p.get(), ra.y.len, pa.x.p.get(), pa.x.len, pa.y.p.get(), pa.y.len,
                db.p.get(), db.len, pb.x.p.get(), pb.x.len, pb.y.p.get(), pb.y.len, ida.p.get(), ida.len, idb.p.get(),
                idb.len, klen, kb.get(), o1, &l1, o2, &l2, opt ? o3 : nullptr, opt ? &l3 : nullptr, opt ? o4 : nullptr,
                opt ? &l4 : nullptr, opt ? o5 : nullptr);
            FUZZ_CHECK(r == 0 || r == 1);
            if (r == 1) FUZZ_CHECK(l1 == 32 && l2 == 32);
            break;
        }
        case 3: {  // A4-A10 with arbitrary RA, PA, dA, PB, RB, IDs and wrapped rA
            Point ra = point(rd, flags, 0), pa = point(rd, flags, 2), pb = point(rd, flags, 4);
            Point rb = point(rd, flags, 6);
            Field da = field(rd), ida = field(rd), idb = field(rd), wrapped = field(rd);
            const unsigned klen = rd.byte();
            std::unique_ptr<uint8_t[]> ka(new uint8_t[klen]);
            const int r = ZelvoSM2KeyAgreement_a4_10(
                ra.x.p.get(), ra.x.len, ra.y.p.get(), ra.y.len, pa.x.p.get(), pa.x.len, pa.y.p.get(), pa.y.len,
                da.p.get(), da.len, pb.x.p.get(), pb.x.len, pb.y.p.get(), pb.y.len, ida.p.get(), ida.len, idb.p.get(),
                idb.len, rb.x.p.get(), rb.x.len, rb.y.p.get(), rb.y.len, wrapped.p.get(), wrapped.len, klen, ka.get(),
                (flags & 0x80) ? o1 : nullptr, (flags & 0x80) ? o2 : nullptr);
            FUZZ_CHECK(r == 0 || r == 1);
            break;
        }
        default: {  // B10 with arbitrary points and wrapped xV, yV
            Point pa = point(rd, flags, 0), pb = point(rd, flags, 2), ra = point(rd, flags, 4);
            Point rb = point(rd, flags, 6);
            Field xv = field(rd), yv = field(rd), ida = field(rd), idb = field(rd);
            ZelvoSM2KeyAgreement_b10(pa.x.p.get(), pa.x.len, pa.y.p.get(), pa.y.len, pb.x.p.get(), pb.x.len,
                                     pb.y.p.get(), pb.y.len, ra.x.p.get(), ra.x.len, ra.y.p.get(), ra.y.len,
                                     rb.x.p.get(), rb.x.len, rb.y.p.get(), rb.y.len, xv.p.get(), xv.len, yv.p.get(),
                                     yv.len, ida.p.get(), ida.len, idb.p.get(), idb.len, o1);
            break;
        }
    }
    return 0;
}
