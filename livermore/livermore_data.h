// The Livermore data block as1: one sequence of doubles in fill order, the kernel scalars, the
// integer arrays and the saved copies, with the named arrays and scalars the kernels use.
#pragma once

#include "livermore.h"

// Fill index of the first element of each array of the data sequence. The arrays follow each
// other in this order; the generator fills them in one pass, and a kernel that reads past the
// end of an array (kernel 1 reads z[1011], kernel 4 x[1193]) reads the next one.
namespace fillAt {
// Every start is the previous start plus that array's length, so changing one length moves all
// later arrays and changes their generated values. For example, x starts at 3003 and y at 4004, so
// x[1193] is element 4196, which is y[192].
constexpr int u = 0, v = u + 1001, w = v + 1001, x = w + 1001, y = x + 1001, z = y + 1001,
              g = z + 1001;
constexpr int du1 = g + 1001, du2 = du1 + 101, du3 = du2 + 101;
constexpr int grd = du3 + 101, dex = grd + 1001, xi = dex + 1001, ex = xi + 1001,
              ex1 = ex + 1001, dex1 = ex1 + 1001, vx = dex1 + 1001, xx = vx + 1001,
              rx = xx + 1001;
constexpr int rh = rx + 1001;
constexpr int vsp = rh + 2048, vstp = vsp + 101, vxne = vstp + 101, vxnd = vxne + 101,
              ve3 = vxnd + 101, vlr = ve3 + 101, vlin = vlr + 101, b5 = vlin + 101;
constexpr int plan = b5 + 101, d = plan + 300, sa = d + 300, sb = sa + 101;
// init() restarts the generator here, so the values from px on depend on their distance from p,
// not from u. The generated values of p itself are then overwritten.
constexpr int p = sb + 101;  // the second run of the generator starts here
// vy has 25 rows because kernel 21 reads vy[k][i] for k up to 24; kernel 15 uses only the first 7.
constexpr int px = p + 512 * 4, cx = px + 101 * 25, vy = cx + 101 * 25;
// 707 is 7 rows of 101.
constexpr int vh = vy + 25 * 101, vf = vh + 707, vg = vf + 707, vs = vg + 707;
constexpr int za = vs + 707, zp = za + 707, zq = zp + 707, zr = zq + 707;
constexpr int zm = zr + 707, zb = zm + 707, zu = zb + 707, zv = zu + 707, zz = zv + 707;
constexpr int b = zz + 707, c = b + 64 * 64, h = c + 64 * 64;
constexpr int u1 = h + 64 * 64, u2 = u1 + 2 * 101 * 5, u3 = u2 + 2 * 101 * 5;
constexpr int end = u3 + 2 * 101 * 5;
}  // namespace fillAt

// Catches a changed length, but not two arrays of equal length exchanged, since the sums stay the
// same.
static_assert(fillAt::p == 19977 && fillAt::px == 22025 && fillAt::vh == 29600 &&
                  fillAt::b == 38791 && fillAt::u1 == 51079 && fillAt::end == 54109,
              "the data sequence keeps its published layout");

// init() refills the data before a kernel runs and takes the saved copies last, after its special
// values are in place. restore() then puts back only what the given kernel needs.
struct DataBlock {
    double sequence[fillAt::end];  // u through u3
    // The generator fills slots 1 to 39 and leaves slot 0 alone, so a scalar's slot number decides
    // its starting value unless init() or a kernel overwrites it.
    double xtra[40];               // kernel scalars
    // Kernel 13 adds these ones to an index from -1 to 62, which brings it to 0 to 63, the range
    // of h.
    int e[96];
    int f[96];
    // Holds 1-based indexes from 1 to 1001; kernel 14 subtracts 1 before using them.
    int ix[1001];
    // Written by kernel 14 and read again by restore() to find which cells of rh to put back, so
    // it must survive until then.
    int ir[1001];
    // In kernel 16's table, zone[2 * m] is set to the span m itself, the value at which the search
    // stops.
    int zone[301];
    // Saved copies for the restores between repetitions.
    double x0[1001];
    double w0[1001];
    double px0[101][25];
    double p0[512][4];
    double h0[64][64];
    double rh0[2048];
    double vxne0[101];
    double zr0[7][101];
    double zu0[7][101];
    double zv0[7][101];
    double zz0[7][101];
    double za0[7][101];
    // This and xx0Saved are put back after a repetition of any kernel, not just those that change
    // them.
    double stb5Saved;
    double xx0Saved;
};
extern DataBlock as1;

// ---- Named arrays of the sequence ----

// Rows of n doubles starting at a fill index.
template <int N>
inline double (*rowsAt(int at))[N]
{
    // A view, not a copy: element [k][j] is sequence[at + k * N + j], so px[1][0] is 22025 + 25 =
    // 22050.
    return reinterpret_cast<double (*)[N]>(as1.sequence + at);
}

// These names are pointers, so sizeof gives a pointer's size; whole-array copies take their size
// from the saved arrays instead.
inline double* const u = as1.sequence + fillAt::u;
inline double* const v = as1.sequence + fillAt::v;
inline double* const w = as1.sequence + fillAt::w;
inline double* const x = as1.sequence + fillAt::x;
inline double* const y = as1.sequence + fillAt::y;
inline double* const z = as1.sequence + fillAt::z;
inline double* const g = as1.sequence + fillAt::g;
inline double* const du1 = as1.sequence + fillAt::du1;
inline double* const du2 = as1.sequence + fillAt::du2;
inline double* const du3 = as1.sequence + fillAt::du3;
inline double* const grd = as1.sequence + fillAt::grd;
inline double* const dex = as1.sequence + fillAt::dex;
inline double* const xi = as1.sequence + fillAt::xi;
inline double* const ex = as1.sequence + fillAt::ex;
inline double* const ex1 = as1.sequence + fillAt::ex1;
inline double* const dex1 = as1.sequence + fillAt::dex1;
inline double* const vx = as1.sequence + fillAt::vx;
inline double* const xx = as1.sequence + fillAt::xx;
inline double* const rx = as1.sequence + fillAt::rx;
inline double* const rh = as1.sequence + fillAt::rh;
inline double* const vsp = as1.sequence + fillAt::vsp;
inline double* const vstp = as1.sequence + fillAt::vstp;
inline double* const vxne = as1.sequence + fillAt::vxne;
inline double* const vxnd = as1.sequence + fillAt::vxnd;
inline double* const ve3 = as1.sequence + fillAt::ve3;
inline double* const vlr = as1.sequence + fillAt::vlr;
inline double* const vlin = as1.sequence + fillAt::vlin;
inline double* const b5 = as1.sequence + fillAt::b5;
inline double* const plan = as1.sequence + fillAt::plan;
inline double* const d = as1.sequence + fillAt::d;
inline double* const sa = as1.sequence + fillAt::sa;
inline double* const sb = as1.sequence + fillAt::sb;
// init() sets p[i][j] to 1.0 + 0.5 * (512 * j + i), so p[2][1] starts at 258.
inline double (*const p)[4] = rowsAt<4>(fillAt::p);
inline double (*const px)[25] = rowsAt<25>(fillAt::px);
inline double (*const cx)[25] = rowsAt<25>(fillAt::cx);
inline double (*const vy)[101] = rowsAt<101>(fillAt::vy);
inline double (*const vh)[101] = rowsAt<101>(fillAt::vh);
inline double (*const vf)[101] = rowsAt<101>(fillAt::vf);
inline double (*const vg)[101] = rowsAt<101>(fillAt::vg);
inline double (*const vs)[101] = rowsAt<101>(fillAt::vs);
inline double (*const za)[101] = rowsAt<101>(fillAt::za);
inline double (*const zp)[101] = rowsAt<101>(fillAt::zp);
inline double (*const zq)[101] = rowsAt<101>(fillAt::zq);
inline double (*const zr)[101] = rowsAt<101>(fillAt::zr);
inline double (*const zm)[101] = rowsAt<101>(fillAt::zm);
inline double (*const zb)[101] = rowsAt<101>(fillAt::zb);
inline double (*const zu)[101] = rowsAt<101>(fillAt::zu);
inline double (*const zv)[101] = rowsAt<101>(fillAt::zv);
inline double (*const zz)[101] = rowsAt<101>(fillAt::zz);
inline double (*const b)[64] = rowsAt<64>(fillAt::b);
inline double (*const c)[64] = rowsAt<64>(fillAt::c);
inline double (*const h)[64] = rowsAt<64>(fillAt::h);
// The first index is the level: kernel 8 reads level 0 and writes level 1, so its input survives a
// repetition without a restore.
inline double (*const u1)[101][5] = reinterpret_cast<double (*)[101][5]>(as1.sequence + fillAt::u1);
inline double (*const u2)[101][5] = reinterpret_cast<double (*)[101][5]>(as1.sequence + fillAt::u2);
inline double (*const u3)[101][5] = reinterpret_cast<double (*)[101][5]>(as1.sequence + fillAt::u3);

inline int* const e = as1.e;
inline int* const f = as1.f;
inline int* const ix = as1.ix;
inline int* const ir = as1.ir;
inline int* const zone = as1.zone;

// ---- Kernel scalars in their xtra slots ----

inline double& q = as1.xtra[28];
// Kernel 15 overwrites r, s and t, and kernel 18 sets s and t; the refill in init() keeps those
// values from reaching the next kernel.
inline double& r = as1.xtra[30];
inline double& s = as1.xtra[32];
inline double& t = as1.xtra[36];
inline double& a11 = as1.xtra[1];
inline double& a12 = as1.xtra[2];
inline double& a13 = as1.xtra[3];
inline double& a21 = as1.xtra[4];
inline double& a22 = as1.xtra[5];
inline double& a23 = as1.xtra[6];
inline double& a31 = as1.xtra[7];
inline double& a32 = as1.xtra[8];
inline double& a33 = as1.xtra[9];
inline double& sig = as1.xtra[34];
inline double& c0 = as1.xtra[12];
inline double& dm22 = as1.xtra[16];
inline double& dm23 = as1.xtra[17];
inline double& dm24 = as1.xtra[18];
inline double& dm25 = as1.xtra[19];
inline double& dm26 = as1.xtra[20];
inline double& dm27 = as1.xtra[21];
inline double& dm28 = as1.xtra[22];
inline double& dk = as1.xtra[15];
// Set to 0.001 by init() but not put back by restore(), so a change made between repetitions
// persists until the next init().
inline double& flx = as1.xtra[27];
inline double& expmax = as1.xtra[26];
inline double& stb5 = as1.xtra[35];
// Kernel 17's final value, from which its checksum starts summing.
inline double& xnmResult = as1.xtra[39];
