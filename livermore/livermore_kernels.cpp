// The 24 Livermore Fortran Kernels in their C form and their execution protocol: parameters
// prepares a kernel, each outer loop is followed by endloop, which restores the data between
// repetitions, takes the checksum and the time, measures the kernel again when its time less
// the overhead is not positive, and prints the kernel's row when measuring.
#include <cmath>

#include "cpuidh.h"
#include "livermore_data.h"
#include "rates.h"

RunParameters as2;

// ---- Execution protocol ------------------------------------------------------------------

// Operations of one repetition of kernel which.
static double repetitionOps(int which)
{
    if (which == 16) return livermoreSearchOps(as2.k2, as2.k3);
    return livermoreRepetitionOps(as2.loopCount, livermoreIterations(which, as2.span),
                                  as2.flopsPerIter);
}

int parameters(int which)
{
    const int part = as2.part;
    as2.span = spanTable[part][which];
    as2.baseReps[part][which] = repetitionTable[part][which];
    as2.spans[part][which] = as2.span;
    as2.loopCount = repetitionTable[part][which] * as2.multiplier;
    as2.flopsPerIter = livermoreFlopsPerIteration[which];
    as2.flopsInt[which] = static_cast<int>(as2.flopsPerIter);
    as2.referenceSum = referenceSums[part][which];
    as2.n16 = spanTable[part][16];
    as2.loopDone = 0;
    as2.remeasured = 0;
    init(which);
    if (as2.repDone == 0) start_time();
    return 0;
}

// The measured run's row of kernel which.
static void printRow(int which)
{
    const int part = as2.part;
    std::printf("%2ld %3ld x%4ld %2ld %13.6e %5.2f%8.2f %4ld %22.15e %2ld\n",
                static_cast<long>(which), static_cast<long>(as2.baseReps[part][which]),
                static_cast<long>(as2.repeats[part][which]),
                static_cast<long>(as2.flopsInt[which]), as2.kernelFlops[part][which],
                as2.kernelSecs[part][which], as2.kernelMflops[part][which],
                static_cast<long>(as2.spans[part][which]), as2.checksum[part][which],
                static_cast<long>(as2.accuracy[part][which]));
    if (reliability && compareFail > 0) std::puts(" ERRORS have occurred - see log file");
}

int endloop(int which)
{
    as2.loopDone += 1;
    if (as2.loopDone < as2.loopCount) return 0;

    const int part = as2.part;
    as2.repDone += 1;
    const bool last = as2.repDone == as2.repeats[part][which];
    double ops = 0;
    if ((last || runRel) && which > 0) {
        as2.checksum[part][which] = 0;
        as2.checksum[part][which] = kernelChecksum(which);
        ops = repetitionOps(which);
        if (runRel) checkOut(which);
    }
    if (last) {
        as2.repDone = 0;
        end_time();
        const int repeats = as2.repeats[part][which];
        // in double: loops x repetitions exceeds an int on fast machines with long runs
        const double corrected =
            secs - static_cast<double>(as2.loopCount) * repeats * as2.overheadSecs;
        if (as2.pass > 0 && measureAgain(corrected, as2.remeasured)) {
            // The overhead measured at the start (on a busy machine, say) exceeds this
            // measurement: all its repetitions again, from restored data, on a new timer.
            as2.remeasured += 1;
            as2.loopDone = 0;
            restore(which);
            start_time();
            return 0;
        }
        as2.trialRawSecs[which] = secs;
        as2.kernelSecs[part][which] = as2.pass > 0 ? keptSecs(secs, corrected) : corrected;
        as2.kernelFlops[part][which] = livermoreRunOps(repeats, ops);
        as2.kernelMflops[part][which] =
            livermoreMflops(as2.kernelFlops[part][which], as2.kernelSecs[part][which]);
        if (as2.pass > 0) {
            check(which);
            printRow(which);
        }
        return 0;
    }
    as2.loopDone = 0;
    restore(which);
    return 0;
}

// Runs the outer loops of kernel which: the body over the span, then endloop, until done.
template <typename Body>
static void outerLoops(int which, Body body)
{
    parameters(which);
    const int n = as2.span;
    do {
        body(n);
        endloop(which);
    } while (as2.loopDone < as2.loopCount);
}

// ---- The kernels -------------------------------------------------------------------------
//
// On x87 every expression here is worked in extended precision (one operand of each operation
// is extended) and a value stored in a double variable or element is rounded to double. The
// values declared extended (sums, recurrences, temporaries, the scalars read in a loop) stay
// in extended precision from one statement or iteration to the next, as they stay in the x87
// registers of compiled code. Which values stay and which are read back from memory is the
// evaluation that reproduces the x86 table, found kernel by kernel; where a kernel's result
// depends on it, its comment says so. On every other processor extended is double and these
// are the plain kernels.

// Kernel 1: hydro fragment.
static void kernel1()
{
    outerLoops(1, [](int n) {
        const extended qe = q, re = r, te = t;
        for (int k = 0; k < n; k++) x[k] = qe + y[k] * (re * z[k + 10] + te * z[k + 11]);
    });
}

// Kernel 2: incomplete Cholesky conjugate gradient excerpt.
static void kernel2()
{
    outerLoops(2, [](int n) {
        int ii = n;
        int ipntp = 0;
        do {
            int ipnt = ipntp;
            ipntp += ii;
            ii /= 2;
            int i = ipntp;
            for (int k = ipnt + 1; k < ipntp; k = k + 2) {
                i++;
                x[i] = extended(x[k]) - extended(v[k]) * x[k - 1] - extended(v[k + 1]) * x[k + 1];
            }
        } while (ii > 0);
    });
}

// Kernel 3: inner product; the sum stays extended until it is stored in q.
static void kernel3()
{
    outerLoops(3, [](int n) {
        extended sum = 0.0;
        for (int k = 0; k < n; k++) sum = sum + extended(z[k]) * x[k];
        q = sum;
    });
}

// Kernel 4: banded linear equations.
static void kernel4()
{
    outerLoops(4, [](int n) {
        const int m = (1001 - 7) / 2;
        for (int k = 6; k < 1001; k = k + m) {
            int lw = k - 6;
            extended temp = x[k - 1];
            for (int j = 4; j < n; j = j + 5) {
                temp = temp - extended(x[lw]) * y[j];
                lw++;
            }
            x[k - 1] = y[4] * temp;
        }
    });
}

// Kernel 5: tri-diagonal elimination, below diagonal.
static void kernel5()
{
    outerLoops(5, [](int n) {
        extended last = x[0];
        for (int i = 1; i < n; i++) {
            last = z[i] * (y[i] - last);
            x[i] = last;
        }
    });
}

// Kernel 6: general linear recurrence equations.
static void kernel6()
{
    outerLoops(6, [](int n) {
        for (int i = 1; i < n; i++) {
            extended sum = 0.01;
            for (int k = 0; k < i; k++) sum = sum + extended(b[k][i]) * w[(i - k) - 1];
            w[i] = sum;
        }
    });
}

// Kernel 7: equation of state fragment.
static void kernel7()
{
    outerLoops(7, [](int n) {
        const extended qe = q, re = r, te = t;
        for (int k = 0; k < n; k++) {
            x[k] = u[k] + re * (z[k] + re * y[k]) +
                   te * (u[k + 3] + re * (u[k + 2] + re * u[k + 1]) +
                         te * (u[k + 6] + qe * (u[k + 5] + qe * u[k + 4])));
        }
    });
}

// Kernel 8: alternating direction implicit integration.
static void kernel8()
{
    outerLoops(8, [](int n) {
        const int nl1 = 0;
        const int nl2 = 1;
        const extended e11 = a11, e12 = a12, e13 = a13, e21 = a21, e22 = a22, e23 = a23;
        const extended e31 = a31, e32 = a32, e33 = a33, esig = sig;
        for (int kx = 1; kx < 3; kx++) {
            for (int ky = 1; ky < n; ky++) {
                du1[ky] = extended(u1[nl1][ky + 1][kx]) - u1[nl1][ky - 1][kx];
                du2[ky] = extended(u2[nl1][ky + 1][kx]) - u2[nl1][ky - 1][kx];
                du3[ky] = extended(u3[nl1][ky + 1][kx]) - u3[nl1][ky - 1][kx];
                u1[nl2][ky][kx] =
                    u1[nl1][ky][kx] + e11 * du1[ky] + e12 * du2[ky] + e13 * du3[ky] +
                    esig * (extended(u1[nl1][ky][kx + 1]) - 2.0 * u1[nl1][ky][kx] +
                            u1[nl1][ky][kx - 1]);
                u2[nl2][ky][kx] =
                    u2[nl1][ky][kx] + e21 * du1[ky] + e22 * du2[ky] + e23 * du3[ky] +
                    esig * (extended(u2[nl1][ky][kx + 1]) - 2.0 * u2[nl1][ky][kx] +
                            u2[nl1][ky][kx - 1]);
                u3[nl2][ky][kx] =
                    u3[nl1][ky][kx] + e31 * du1[ky] + e32 * du2[ky] + e33 * du3[ky] +
                    esig * (extended(u3[nl1][ky][kx + 1]) - 2.0 * u3[nl1][ky][kx] +
                            u3[nl1][ky][kx - 1]);
            }
        }
    });
}

// Kernel 9: integrate predictors.
static void kernel9()
{
    outerLoops(9, [](int n) {
        const extended e28 = dm28, e27 = dm27, e26 = dm26, e25 = dm25, e24 = dm24, e23 = dm23;
        const extended e22 = dm22, ec0 = c0;
        for (int i = 0; i < n; i++) {
            px[i][0] = e28 * px[i][12] + e27 * px[i][11] + e26 * px[i][10] + e25 * px[i][9] +
                       e24 * px[i][8] + e23 * px[i][7] + e22 * px[i][6] +
                       ec0 * (extended(px[i][4]) + px[i][5]) + px[i][2];
        }
    });
}

// Kernel 10: difference predictors.
static void kernel10()
{
    outerLoops(10, [](int n) {
        for (int i = 0; i < n; i++) {
            extended ar = cx[i][4];
            extended br = ar - px[i][4];
            px[i][4] = ar;
            extended cr = br - px[i][5];
            px[i][5] = br;
            ar = cr - px[i][6];
            px[i][6] = cr;
            br = ar - px[i][7];
            px[i][7] = ar;
            cr = br - px[i][8];
            px[i][8] = br;
            ar = cr - px[i][9];
            px[i][9] = cr;
            br = ar - px[i][10];
            px[i][10] = ar;
            cr = br - px[i][11];
            px[i][11] = br;
            px[i][13] = cr - px[i][12];
            px[i][12] = cr;
        }
    });
}

// Kernel 11: first sum; the running sum stays extended, x keeps its rounded values.
static void kernel11()
{
    outerLoops(11, [](int n) {
        extended sum = y[0];
        x[0] = y[0];
        for (int k = 1; k < n; k++) {
            sum = sum + y[k];
            x[k] = sum;
        }
    });
}

// Kernel 12: first difference.
static void kernel12()
{
    outerLoops(12, [](int n) {
        for (int k = 0; k < n; k++) x[k] = extended(y[k + 1]) - y[k];
    });
}

// Kernel 13: 2-D particle in cell. Each statement reads the particle's values back from
// memory: the x86 table has the position rounded before the second step adds to it.
static void kernel13()
{
    outerLoops(13, [](int n) {
        for (int ip = 0; ip < n; ip++) {
            int i1 = static_cast<int>(p[ip][0]);
            int j1 = static_cast<int>(p[ip][1]);
            i1 &= 64 - 1;
            j1 &= 64 - 1;
            p[ip][2] = extended(p[ip][2]) + b[j1][i1];
            p[ip][3] = extended(p[ip][3]) + c[j1][i1];
            p[ip][0] = extended(p[ip][0]) + p[ip][2];
            p[ip][1] = extended(p[ip][1]) + p[ip][3];
            int i2 = static_cast<int>(p[ip][0]);
            int j2 = static_cast<int>(p[ip][1]);
            i2 = (i2 & (64 - 1)) - 1;
            j2 = (j2 & (64 - 1)) - 1;
            p[ip][0] = extended(p[ip][0]) + y[i2 + 32];
            p[ip][1] = extended(p[ip][1]) + z[j2 + 32];
            i2 += e[i2 + 32];
            j2 += f[j2 + 32];
            h[j2][i2] += 1.0;
        }
    });
}

// Kernel 14: 1-D particle in cell; the new velocity and position go on to the next
// statements in extended precision.
static void kernel14()
{
    outerLoops(14, [](int n) {
        for (int k = 0; k < n; k++) {
            vx[k] = 0.0;
            xx[k] = 0.0;
            ix[k] = static_cast<int>(grd[k]);
            xi[k] = ix[k];
            ex1[k] = ex[ix[k] - 1];
            dex1[k] = dex[ix[k] - 1];
        }
        const extended eflx = flx;
        for (int k = 0; k < n; k++) {
            const extended vxk = extended(vx[k]) + ex1[k] + (extended(xx[k]) - xi[k]) * dex1[k];
            vx[k] = vxk;
            const extended xxk = extended(xx[k]) + vxk + eflx;
            xx[k] = xxk;
            ir[k] = static_cast<int>(xxk);
            const extended rxk = xxk - ir[k];
            rx[k] = rxk;
            ir[k] = (ir[k] & (2048 - 1)) + 1;
            xx[k] = rxk + ir[k];
        }
        for (int k = 0; k < n; k++) {
            rh[ir[k] - 1] += 1.0 - extended(rx[k]);
            rh[ir[k]] += rx[k];
        }
    });
}

// Kernel 15: casual Fortran, development version; r, s and t are its temporaries. The
// square root is taken of the extended sum of squares.
static void kernel15()
{
    outerLoops(15, [](int n) {
        const int ng = 7;
        const int nz = n;
        const double ar = 0.053;
        const double br = 0.073;
        for (int j = 1; j < ng; j++) {
            for (int k = 1; k < nz; k++) {
                if ((j + 1) >= ng) {
                    vy[j][k] = 0.0;
                    continue;
                }
                if (vh[j + 1][k] > vh[j][k])
                    t = ar;
                else
                    t = br;
                if (vf[j][k] < vf[j][k - 1]) {
                    if (vh[j][k - 1] > vh[j + 1][k - 1])
                        r = vh[j][k - 1];
                    else
                        r = vh[j + 1][k - 1];
                    s = vf[j][k - 1];
                } else {
                    if (vh[j][k] > vh[j + 1][k])
                        r = vh[j][k];
                    else
                        r = vh[j + 1][k];
                    s = vf[j][k];
                }
                vy[j][k] = std::sqrt(extended(vg[j][k]) * vg[j][k] + extended(r) * r) * t / s;
                if ((k + 1) >= nz) {
                    vs[j][k] = 0.0;
                    continue;
                }
                if (vf[j][k] < vf[j - 1][k]) {
                    if (vg[j - 1][k] > vg[j - 1][k + 1])
                        r = vg[j - 1][k];
                    else
                        r = vg[j - 1][k + 1];
                    s = vf[j - 1][k];
                    t = br;
                } else {
                    if (vg[j][k] > vg[j][k + 1])
                        r = vg[j][k];
                    else
                        r = vg[j][k + 1];
                    s = vf[j][k];
                    t = ar;
                }
                vs[j][k] = std::sqrt(extended(vh[j][k]) * vh[j][k] + extended(r) * r) * t / s;
            }
        }
    });
}

// Kernel 16: Monte Carlo search loop; k2 and k3 count over the whole repetition.
static void kernel16()
{
    outerLoops(16, [](int n) {
        const int ii = n / 3;
        const int lb = ii + ii;
        int& m = as2.m16;
        int& j5 = as2.j5;
        const extended re = r, se = s, te = t;
        m = 1;
        const int i1 = m;
    label410:
        const int j2 = (n + n) * (m - 1) + 1;
        for (int k = 1; k <= n; k++) {
            as2.k2++;
            const int j4 = j2 + k + k;
            j5 = zone[j4 - 1];
            extended tmp;
            if (j5 < n) {
                if (j5 + lb < n)
                    tmp = plan[j5 - 1] - te;
                else if (j5 + ii < n)
                    tmp = plan[j5 - 1] - se;
                else
                    tmp = plan[j5 - 1] - re;
            } else if (j5 == n) {
                break;
            } else {
                as2.k3++;
                tmp = d[j5 - 1] - (d[j5 - 2] * (te - d[j5 - 3]) * (te - d[j5 - 3]) +
                                   (se - d[j5 - 4]) * (se - d[j5 - 4]) +
                                   (re - d[j5 - 5]) * (re - d[j5 - 5]));
            }
            if (tmp < 0.0) {
                if (zone[j4 - 2] < 0)
                    continue;
                else if (!zone[j4 - 2])
                    break;
            } else if (tmp) {
                if (zone[j4 - 2] > 0)
                    continue;
                else if (!zone[j4 - 2])
                    break;
            } else {
                break;
            }
            m++;
            if (m > zone[0]) m = 1;
            if (i1 - m)
                goto label410;
            else
                break;
        }
    });
}

// Kernel 17: implicit, conditional computation.
static void kernel17()
{
    outerLoops(17, [](int n) {
        int i = n - 1;
        const int j = 0;
        const int ink = -1;
        const extended scale = 5.0 / 3.0;
        extended xnm = 1.0 / 3.0;
        extended e6 = 1.03 / 3.07;
        extended e3, xnei, xnc;
        goto l61;
    l60:
        e6 = xnm * vsp[i] + vstp[i];
        vxne[i] = e6;
        xnm = e6;
        ve3[i] = e6;
        i += ink;
        if (i == j) goto l62;
    l61:
        e3 = xnm * vlr[i] + vlin[i];
        xnei = vxne[i];
        vxnd[i] = e6;
        xnc = scale * e3;
        if (xnm > xnc) goto l60;
        if (xnei > xnc) goto l60;
        ve3[i] = e3;
        e6 = e3 + e3 - xnm;
        vxne[i] = e3 + e3 - xnei;
        xnm = e6;
        i += ink;
        if (i != j) goto l61;
    l62:
        xnmResult = xnm;
    });
}

// Kernel 18: 2-D explicit hydrodynamics fragment.
static void kernel18()
{
    outerLoops(18, [](int n) {
        t = 0.0037;
        s = 0.0041;
        const extended te = t, se = s;
        const int kn = 6;
        const int jn = n;
        for (int k = 1; k < kn; k++) {
            for (int j = 1; j < jn; j++) {
                za[k][j] = (extended(zp[k + 1][j - 1]) + zq[k + 1][j - 1] - zp[k][j - 1] -
                            zq[k][j - 1]) *
                           (extended(zr[k][j]) + zr[k][j - 1]) /
                           (extended(zm[k][j - 1]) + zm[k + 1][j - 1]);
                zb[k][j] = (extended(zp[k][j - 1]) + zq[k][j - 1] - zp[k][j] - zq[k][j]) *
                           (extended(zr[k][j]) + zr[k - 1][j]) /
                           (extended(zm[k][j]) + zm[k][j - 1]);
            }
        }
        for (int k = 1; k < kn; k++) {
            for (int j = 1; j < jn; j++) {
                zu[k][j] += se * (za[k][j] * (extended(zz[k][j]) - zz[k][j + 1]) -
                                  za[k][j - 1] * (extended(zz[k][j]) - zz[k][j - 1]) -
                                  zb[k][j] * (extended(zz[k][j]) - zz[k - 1][j]) +
                                  zb[k + 1][j] * (extended(zz[k][j]) - zz[k + 1][j]));
                zv[k][j] += se * (za[k][j] * (extended(zr[k][j]) - zr[k][j + 1]) -
                                  za[k][j - 1] * (extended(zr[k][j]) - zr[k][j - 1]) -
                                  zb[k][j] * (extended(zr[k][j]) - zr[k - 1][j]) +
                                  zb[k + 1][j] * (extended(zr[k][j]) - zr[k + 1][j]));
            }
        }
        for (int k = 1; k < kn; k++) {
            for (int j = 1; j < jn; j++) {
                zr[k][j] = zr[k][j] + te * zu[k][j];
                zz[k][j] = zz[k][j] + te * zv[k][j];
            }
        }
    });
}

// Kernel 19: general linear recurrence equations.
static void kernel19()
{
    outerLoops(19, [](int n) {
        const int kb5i = 0;
        extended last = stb5;
        for (int k = 0; k < n; k++) {
            b5[k + kb5i] = sa[k] + last * sb[k];
            last = b5[k + kb5i] - last;
        }
        for (int i = 1; i <= n; i++) {
            int k = n - i;
            b5[k + kb5i] = sa[k] + last * sb[k];
            last = b5[k + kb5i] - last;
        }
        stb5 = last;
    });
}

// Kernel 20: discrete ordinates transport, conditional recurrence on xx. The new x goes on
// to the recurrence in extended precision; xx[k] is read back rounded from memory.
static void kernel20()
{
    outerLoops(20, [](int n) {
        const extended dke = dk, se = s, te = t;
        for (int k = 0; k < n; k++) {
            extended di = y[k] - g[k] / (xx[k] + dke);
            extended dn = 0.2;
            if (di) {
                dn = z[k] / di;
                if (te < dn) dn = te;
                if (se > dn) dn = se;
            }
            const extended xk = ((w[k] + v[k] * dn) * xx[k] + u[k]) / (vx[k] + v[k] * dn);
            x[k] = xk;
            xx[k + 1] = (xk - xx[k]) * dn + xx[k];
        }
    });
}

// Kernel 21: matrix * matrix product.
static void kernel21()
{
    outerLoops(21, [](int n) {
        for (int k = 0; k < 25; k++)
            for (int i = 0; i < 25; i++)
                for (int j = 0; j < n; j++) px[j][i] = px[j][i] + extended(vy[k][i]) * cx[j][k];
    });
}

// Kernel 22: Planckian distribution; u[n-1] is set by the data initialisation.
static void kernel22()
{
    outerLoops(22, [](int n) {
        for (int k = 0; k < n; k++) {
            y[k] = extended(u[k]) / v[k];
            w[k] = x[k] / (std::exp(y[k]) - extended(1.0));
        }
    });
}

// Kernel 23: 2-D implicit hydrodynamics fragment.
static void kernel23()
{
    outerLoops(23, [](int n) {
        for (int j = 1; j < 6; j++) {
            for (int k = 1; k < n; k++) {
                const extended qa =
                    extended(za[j + 1][k]) * zr[j][k] + extended(za[j - 1][k]) * zb[j][k] +
                    extended(za[j][k + 1]) * zu[j][k] + extended(za[j][k - 1]) * zv[j][k] +
                    zz[j][k];
                za[j][k] = za[j][k] + 0.175 * (qa - za[j][k]);
            }
        }
    });
}

// Kernel 24: find location of first minimum in array; x[n/2] is set by the initialisation.
static void kernel24()
{
    outerLoops(24, [](int n) {
        int m = 0;
        for (int k = 1; k < n; k++)
            if (x[k] < x[m]) m = k;
        as2.m24 = m;
    });
}

// ---- Running the kernels -----------------------------------------------------------------

static void (*const kernelTable[kernelSlots])() = {
    nullptr,  kernel1,  kernel2,  kernel3,  kernel4,  kernel5,  kernel6,  kernel7,  kernel8,
    kernel9,  kernel10, kernel11, kernel12, kernel13, kernel14, kernel15, kernel16, kernel17,
    kernel18, kernel19, kernel20, kernel21, kernel22, kernel23, kernel24};

void runKernel(int which)
{
    kernelTable[which]();
}

void kernels()
{
    for (int k = 0; k < kernelSlots; k++) as2.checksum[as2.part][k] = 0;
    for (int which = 1; which <= kernelCount; which++) runKernel(which);
}
