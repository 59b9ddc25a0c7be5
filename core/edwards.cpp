#include "core/edwards.hpp"

#include <array>
#include <optional>
#include <vector>

#include "core/field25519.hpp"
#include "core/scalar25519.hpp"

namespace tamzo {

namespace {

// ---------------------------------------------------------------------------------------------
// Internal representations.
//
// Extended coordinates (X : Y : Z : T) with x = X/Z, y = Y/Z and x·y = T/Z. Addition is the
// formula add-2008-hwcd-3 and doubling dbl-2008-hwcd of Hisil, Wong, Carter and Dawson for
// a = −1. Both are complete on this curve (−1 is a square and d is not), so, like the unified
// projective formula of point_add, they give the exact group element for every pair of curve
// points, points of small order included.

struct Ext {
    Fe X, Y, Z, T;
};

// A point prepared as an addend: (Y + X, Y − X, Z, 2d·T).
struct Cached {
    Fe YpX, YmX, Z, T2d;
};

// An addend with Z = 1, for the base-point table: (y + x, y − x, 2d·x·y).
struct AffineCached {
    Fe YpX, YmX, T2d;
};

struct CurveConstants {
    Fe c;   // −d
    Fe d2;  // 2d
};

const CurveConstants& constants() {
    static const CurveConstants value = [] {
        CurveConstants k;
        k.c = fe_from_u256(ed25519().c);
        Fe d = fe_neg(k.c);
        k.d2 = fe_add(d, d);
        return k;
    }();
    return value;
}

constexpr Ext kExtNeutral{kFeZero, kFeOne, kFeOne, kFeZero};
constexpr Cached kCachedNeutral{kFeOne, kFeOne, kFeOne, kFeZero};
constexpr AffineCached kAffineNeutral{kFeOne, kFeOne, kFeZero};

Ext ext_from_point(const Point& p) {
    Fe X = fe_from_u256(p.X), Y = fe_from_u256(p.Y), Z = fe_from_u256(p.Z);
    // (X·Z : Y·Z : Z² : X·Y) represents the same affine point, with T/Z = x·y.
    return Ext{fe_mul(X, Z), fe_mul(Y, Z), fe_sqr(Z), fe_mul(X, Y)};
}

Point point_from_ext(const Ext& e) {
    return Point{fe_to_u256(e.X), fe_to_u256(e.Y), fe_to_u256(e.Z)};
}

// y with bit 255 set to the parity of x, by one inversion of Z (Z = 0 gives 0, without a branch).
U256 encode_projective(const Fe& X, const Fe& Y, const Fe& Z) {
    const Fe zinv = fe_invert(Z);
    U256 encoded = fe_to_u256(fe_mul(Y, zinv));
    encoded.limbs[3] |= static_cast<uint64_t>(fe_is_odd(fe_mul(X, zinv))) << 63;
    return encoded;
}

Cached to_cached(const Ext& e, const Fe& d2) {
    return Cached{fe_add(e.Y, e.X), fe_sub(e.Y, e.X), e.Z, fe_mul(e.T, d2)};
}

// The shared tail of addition and doubling: (E·F : G·H : F·G : E·H).
struct Completed {
    Fe E, F, G, H;
};

inline Ext to_ext(const Completed& c) {
    return Ext{fe_mul(c.E, c.F), fe_mul(c.G, c.H), fe_mul(c.F, c.G), fe_mul(c.E, c.H)};
}

// Without T, for a doubling that another doubling follows.
inline Ext to_proj(const Completed& c) {
    return Ext{fe_mul(c.E, c.F), fe_mul(c.G, c.H), fe_mul(c.F, c.G), kFeZero};
}

inline Completed dbl(const Ext& p) {
    Fe A = fe_sqr(p.X);
    Fe B = fe_sqr(p.Y);
    Fe Z2 = fe_sqr(p.Z);
    Fe C = fe_add(Z2, Z2);
    Fe E = fe_sub(fe_sub(fe_sqr(fe_add(p.X, p.Y)), A), B);
    Fe G = fe_sub(B, A);  // −A + B
    Fe F = fe_sub(G, C);
    Fe H = fe_sub(kFeZero, fe_add(A, B));  // −A − B
    return Completed{E, F, G, H};
}

inline Completed add(const Ext& p, const Cached& q) {
    Fe A = fe_mul(fe_sub(p.Y, p.X), q.YmX);
    Fe B = fe_mul(fe_add(p.Y, p.X), q.YpX);
    Fe C = fe_mul(p.T, q.T2d);
    Fe ZZ = fe_mul(p.Z, q.Z);
    Fe D = fe_add(ZZ, ZZ);
    return Completed{fe_sub(B, A), fe_sub(D, C), fe_add(D, C), fe_add(B, A)};
}

inline Completed add(const Ext& p, const AffineCached& q) {
    Fe A = fe_mul(fe_sub(p.Y, p.X), q.YmX);
    Fe B = fe_mul(fe_add(p.Y, p.X), q.YpX);
    Fe C = fe_mul(p.T, q.T2d);
    Fe D = fe_add(p.Z, p.Z);
    return Completed{fe_sub(B, A), fe_sub(D, C), fe_add(D, C), fe_add(B, A)};
}

// Signed radix-16 digits of k, each in [−8, 8): k = Σ digits[i]·16^i. 65 digits hold any
// 256-bit value (the last is 0 or 1).
std::array<int8_t, 65> signed_radix16(const U256& k) {
    std::array<int8_t, 65> e{};
    for (int i = 0; i < 64; ++i)
        e[i] = static_cast<int8_t>((k.limbs[i / 16] >> (4 * (i % 16))) & 15);
    int carry = 0;
    for (int i = 0; i < 64; ++i) {
        int digit = e[i] + carry;
        carry = (digit + 8) >> 4;
        e[i] = static_cast<int8_t>(digit - (carry << 4));
    }
    e[64] = static_cast<int8_t>(carry);
    return e;
}

// |digit|·P from the table of 1·P .. 8·P, negated for a negative digit. The table is read whole
// and the entry picked by masks, so the memory access does not depend on the digit.
template <class Entry>
Entry select(const Entry (&table)[8], const Entry& neutral, int digit) {
    const uint64_t negative = static_cast<uint64_t>(digit) >> 63;
    const uint64_t magnitude = static_cast<uint64_t>((digit ^ -static_cast<int64_t>(negative)) +
                                                     static_cast<int64_t>(negative));
    Entry r = neutral;
    for (uint64_t j = 0; j < 8; ++j) {
        const uint64_t hit = static_cast<uint64_t>(((j + 1) ^ magnitude) == 0);
        r.YpX = fe_select(r.YpX, table[j].YpX, hit);
        r.YmX = fe_select(r.YmX, table[j].YmX, hit);
        if constexpr (requires { r.Z; })
            r.Z = fe_select(r.Z, table[j].Z, hit);
        r.T2d = fe_select(r.T2d, table[j].T2d, hit);
    }
    // −(x, y) = (−x, y): Y + X and Y − X trade places and T changes sign.
    Fe ypx = fe_select(r.YpX, r.YmX, negative);
    Fe ymx = fe_select(r.YmX, r.YpX, negative);
    r.YpX = ypx;
    r.YmX = ymx;
    r.T2d = fe_select(r.T2d, fe_neg(r.T2d), negative);
    return r;
}

// k·p for k < 2^k_bits. Every digit up to that bound is processed, so the steps depend on the
// public bound alone, never on k.
Ext ext_scalar_mul(const U256& k, const Ext& p, unsigned k_bits) {
    const Fe& d2 = constants().d2;
    Cached table[8];
    table[0] = to_cached(p, d2);
    Ext p2 = to_ext(dbl(p));
    table[1] = to_cached(p2, d2);
    Ext multiple = p2;
    for (int j = 2; j < 8; ++j) {
        multiple = to_ext(add(multiple, table[0]));
        table[j] = to_cached(multiple, d2);
    }

    const std::array<int8_t, 65> e = signed_radix16(k);
    // Digits above the bound (plus the one that may take the last carry) are zero.
    const int count = std::min(65, static_cast<int>((std::min(k_bits, 256u) + 3) / 4) + 1);
    Ext q = to_ext(add(kExtNeutral, select(table, kCachedNeutral, e[count - 1])));
    for (int i = count - 2; i >= 0; --i) {
        q = to_proj(dbl(q));
        q = to_proj(dbl(q));
        q = to_proj(dbl(q));
        q = to_ext(dbl(q));
        q = to_ext(add(q, select(table, kCachedNeutral, e[i])));
    }
    return q;
}

// Row i holds 16^i·G, 2·16^i·G, …, 8·16^i·G, for i = 0 .. 63: enough for any scalar below 2^253
// in signed radix 16.
struct BaseTable {
    AffineCached rows[64][8];
};

const BaseTable& base_table() {
    static const BaseTable* table = [] {
        const Fe& d2 = constants().d2;
        std::vector<Ext> points;
        points.reserve(64 * 8);
        Ext row_base = ext_from_point(base_point());
        for (int i = 0; i < 64; ++i) {
            Cached one = to_cached(row_base, d2);
            Ext m = row_base;
            points.push_back(m);
            for (int j = 1; j < 8; ++j) {
                m = to_ext(add(m, one));
                points.push_back(m);
            }
            row_base = to_ext(dbl(m));  // 16·16^i·G
        }
        // One inversion for all: prefix products, then walk back.
        std::vector<Fe> prefix(points.size());
        Fe acc = kFeOne;
        for (size_t i = 0; i < points.size(); ++i) {
            prefix[i] = acc;
            acc = fe_mul(acc, points[i].Z);
        }
        Fe inv = fe_invert(acc);
        auto* result = new BaseTable;
        for (size_t i = points.size(); i-- > 0;) {
            Fe zinv = fe_mul(inv, prefix[i]);
            inv = fe_mul(inv, points[i].Z);
            Fe x = fe_mul(points[i].X, zinv);
            Fe y = fe_mul(points[i].Y, zinv);
            result->rows[i / 8][i % 8] =
                AffineCached{fe_add(y, x), fe_sub(y, x), fe_mul(fe_mul(x, y), d2)};
        }
        return result;
    }();
    return *table;
}

Ext ext_base_mul(const U256& k) {
    // G has order L, so k·G = (k mod L)·G, and k mod L < 2^253 fits the table.
    const std::array<int8_t, 65> e = signed_radix16(sc_reduce(k));
    const BaseTable& table = base_table();
    Ext q = kExtNeutral;
    for (int i = 0; i < 64; ++i)
        q = to_ext(add(q, select(table.rows[i], kAffineNeutral, e[i])));
    return q;
}

}  // namespace

bool operator==(const Point& a, const Point& b) {
    Fe ax = fe_from_u256(a.X), ay = fe_from_u256(a.Y), az = fe_from_u256(a.Z);
    Fe bx = fe_from_u256(b.X), by = fe_from_u256(b.Y), bz = fe_from_u256(b.Z);
    return fe_equal(fe_mul(ax, bz), fe_mul(bx, az)) && fe_equal(fe_mul(ay, bz), fe_mul(by, az));
}

EdwardsCurve make_ed25519() {
    auto constant = [](const char* text) { return from_hex(text).value(); };
    EdwardsCurve curve;
    curve.p = constant("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED");
    curve.L = constant("1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED");
    curve.c = constant("2DFC9311D490018C7338BF8688861767FF8FF5B2BEBE27548A14B235ECA6874A");
    curve.gx = constant("216936D3CD6E53FEC0A4E231FDD6DC5C692CC7609525A7B2C9562D608F25D51A");
    curve.gy = constant("6666666666666666666666666666666666666666666666666666666666666658");
    curve.cofactor = 8;
    curve.base = Point{curve.gx, curve.gy, from_u64(1)};
    return curve;
}

const EdwardsCurve& ed25519() {
    static const EdwardsCurve curve = make_ed25519();
    return curve;
}

Point base_point() {
    return ed25519().base;
}

Point point_add(const Point& a, const Point& b) {
    const Fe& c = constants().c;
    Fe X1 = fe_from_u256(a.X), Y1 = fe_from_u256(a.Y), Z1 = fe_from_u256(a.Z);
    Fe X2 = fe_from_u256(b.X), Y2 = fe_from_u256(b.Y), Z2 = fe_from_u256(b.Z);
    Fe A = fe_mul(X1, X2);
    Fe B = fe_mul(Y1, Y2);
    Fe E = fe_mul(Z1, Z2);
    Fe F = fe_sqr(E);
    Fe D = fe_mul(c, fe_mul(A, B));
    Fe FpD = fe_add(F, D);
    Fe FmD = fe_sub(F, D);
    Fe X3 = fe_mul(fe_mul(E, FpD), fe_add(fe_mul(X1, Y2), fe_mul(Y1, X2)));
    Fe Y3 = fe_mul(fe_mul(E, FmD), fe_add(A, B));
    Fe Z3 = fe_mul(FpD, FmD);
    return Point{fe_to_u256(X3), fe_to_u256(Y3), fe_to_u256(Z3)};
}

Point point_neg(const Point& a) {
    return Point{fe_to_u256(fe_neg(fe_from_u256(a.X))), a.Y, a.Z};
}

Point scalar_mul(const U256& k, const Point& point, unsigned k_bits) {
    return point_from_ext(ext_scalar_mul(k, ext_from_point(point), k_bits));
}

Point base_mul(const U256& k) {
    return point_from_ext(ext_base_mul(k));
}

Result<AffinePoint> to_affine(const Point& point) {
    Fe Z = fe_from_u256(point.Z);
    if (fe_is_zero(Z))
        return fail(FailureKind::ZeroDenominator);
    Fe zinv = fe_invert(Z);
    return AffinePoint{fe_to_u256(fe_mul(fe_from_u256(point.X), zinv)),
                       fe_to_u256(fe_mul(fe_from_u256(point.Y), zinv))};
}

Result<U256> encode_point(const Point& point) {
    const Fe Z = fe_from_u256(point.Z);
    if (fe_is_zero(Z))
        return fail(FailureKind::ZeroDenominator);
    return encode_projective(fe_from_u256(point.X), fe_from_u256(point.Y), Z);
}

U256 encode_secret_point(const Point& point) {
    return encode_projective(fe_from_u256(point.X), fe_from_u256(point.Y), fe_from_u256(point.Z));
}

Result<Point> decode_point(const U256& value) {
    U256 y = value;
    y.limbs[3] &= ~(uint64_t{1} << 63);
    const bool sign = value.bit(255);
    Fe yy = fe_sqr(fe_from_u256(y));
    Fe u = fe_sub(kFeOne, yy);                         // 1 − y²
    Fe w = fe_sub(fe_mul(constants().c, yy), kFeOne);  // c·y² − 1
    // w = 0 would need c·y² = 1, which no y satisfies since −1/d is not a square.
    std::optional<Fe> x = fe_sqrt_ratio(u, w);  // x² = u/w
    if (!x)
        return fail(FailureKind::NotOnCurve);
    if (fe_is_odd(*x) != sign)
        x = fe_neg(*x);  // the negation of 0 is 0 again
    return Point{fe_to_u256(*x), y, from_u64(1)};
}

}  // namespace tamzo
