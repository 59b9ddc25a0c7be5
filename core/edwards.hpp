#pragma once

#include <cstdint>
#include <expected>

#include "core/failure.hpp"
#include "core/u256.hpp"

// The twisted Edwards curve of Ed25519, −x² + y² = 1 + d·x²·y² over GF(2^255 − 19), written with
// c = −d. Points of the interface are projective triples of U256 field elements; internally the
// operations run on extended coordinates with arithmetic specialised for 2^255 − 19 (see
// core/field25519.hpp). Every function gives exactly the group element of the protocol's
// definitions, so encodings are fixed bit for bit; only the projective representative (X, Y, Z)
// of a result of scalar_mul may differ from the one a literal right-to-left ladder would give.
//
// Secrets: scalar_mul and base_mul take secret scalars and points (keys, nonces, a wallet's
// point): fixed-window multiplication over every digit, table entries picked by masks over the
// whole table, no branch or address that depends on the values. encode_secret_point encodes such
// results. point_add, point_neg, to_affine, encode_point, decode_point and the equality of points
// branch on their values and are for public points (signature extraction, decoding input).
namespace tamzo {

struct AffinePoint {
    U256 x;
    U256 y;
    friend bool operator==(const AffinePoint&, const AffinePoint&) = default;
};

// (X, Y, Z) stands for the affine point (X/Z, Y/Z). Coordinates are below p, except that
// decode_point keeps an unreduced y in [p, 2^255) as it is.
struct Point {
    U256 X;
    U256 Y;
    U256 Z;
    // Equality of the points represented (X1·Z2 = X2·Z1 and Y1·Z2 = Y2·Z1), not of the triples.
    friend bool operator==(const Point& a, const Point& b);
};

// The curve record, built from the five text constants of the protocol.
struct EdwardsCurve {
    U256 p;   // field prime 2^255 − 19
    U256 L;   // order of the base point
    U256 c;   // −d mod p
    U256 gx;  // base point
    U256 gy;
    uint64_t cofactor = 8;  // stored, used by no operation
    Point base;             // (gx, gy, 1)
};

// The record built from the text constants.
[[nodiscard]] EdwardsCurve make_ed25519();
// One shared instance of that record.
[[nodiscard]] const EdwardsCurve& ed25519();

// G in projective form (Gx, Gy, 1).
[[nodiscard]] Point base_point();

// The protocol's unified projective addition, literally, with its grouping of products: the
// returned triple is the protocol's own (also for P + P):
//   A = X1·X2, B = Y1·Y2, E = Z1·Z2, F = E², D = c·(A·B),
//   X3 = E·(F + D)·(X1·Y2 + Y1·X2), Y3 = E·(F − D)·(A + B), Z3 = (F + D)·(F − D).
[[nodiscard]] Point point_add(const Point& a, const Point& b);
// X replaced by p − X (0 stays 0).
[[nodiscard]] Point point_neg(const Point& a);
// k·P for any k (not reduced modulo L) and any curve point P, including points of small or
// mixed order. k_bits is a public bound, k < 2^k_bits: the time depends on it and not on k or P,
// so a caller whose scalars are shorter (the 128-bit seed of the wallets) pays for that length.
[[nodiscard]] Point scalar_mul(const U256& k, const Point& point, unsigned k_bits = 256);
// k·G. Equal to scalar_mul(k, base_point()); uses the precomputed table of the base point.
[[nodiscard]] Point base_mul(const U256& k);

// Fails with ZeroDenominator when Z = 0 (never the case for points made by this module).
[[nodiscard]] Result<AffinePoint> to_affine(const Point& point);
// y with bit 255 set to the parity of x. Fails as to_affine does.
[[nodiscard]] Result<U256> encode_point(const Point& point);
// The same encoding for a point made by base_mul or scalar_mul, whose Z is never 0 (the formulas
// are complete): nothing to report, so nothing depends on the secret coordinates. A Z of 0 gives
// 0.
[[nodiscard]] U256 encode_secret_point(const Point& point);
// (x, y, 1) with y = value with bit 255 cleared (kept unreduced when it is p or more), x the root
// whose parity is bit 255 (x = 0 stays 0). Fails with NotOnCurve when there is no such x.
[[nodiscard]] Result<Point> decode_point(const U256& value);

}  // namespace tamzo
