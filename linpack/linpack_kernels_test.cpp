// Unit tests of the Linpack routines in this build's working precision and arithmetic.
#include "linpack_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr Real sentinel = 12345;

TEST(Matgen, ExtremesAndRepeatability)
{
    std::vector<Real> a1(201 * 200, sentinel), a2(201 * 200, sentinel);
    std::vector<Real> b1(200, sentinel), b2(200, sentinel);
    Real norma1 = -1, norma2 = -1;
    matgen(a1.data(), 201, 100, b1.data(), &norma1);
    matgen(a2.data(), 201, 100, b2.data(), &norma2);

    EXPECT_EQ(norma1, (Real)1.99859619140625);
    EXPECT_EQ(norma1, norma2);
    Real smallest = 10, largest = -10;
    for (int j = 0; j < 100; j++) {
        for (int i = 0; i < 100; i++) {
            smallest = std::fmin(smallest, a1[201 * j + i]);
            largest = std::fmax(largest, a1[201 * j + i]);
        }
        for (int i = 100; i < 201; i++) ASSERT_EQ(a1[201 * j + i], sentinel) << "padding row " << i;
    }
    EXPECT_EQ(smallest, (Real)-1.99993896484375);
    EXPECT_EQ(largest, norma1);
    EXPECT_EQ(std::memcmp(a1.data(), a2.data(), a1.size() * sizeof(Real)), 0);
    EXPECT_EQ(std::memcmp(b1.data(), b2.data(), 100 * sizeof(Real)), 0);
    EXPECT_EQ(b1[100], sentinel);
}

TEST(Matgen, LeadingDimensionOnlyMovesColumns)
{
    std::vector<Real> a201(201 * 100), a200(200 * 100), b201(100), b200(100);
    Real n1, n2;
    matgen(a201.data(), 201, 100, b201.data(), &n1);
    matgen(a200.data(), 200, 100, b200.data(), &n2);
    for (int j = 0; j < 100; j++)
        for (int i = 0; i < 100; i++) ASSERT_EQ(a201[201 * j + i], a200[200 * j + i]);
    EXPECT_EQ(std::memcmp(b201.data(), b200.data(), 100 * sizeof(Real)), 0);
}

TEST(Idamax, FirstIndexOfLargestMagnitude)
{
    struct Case {
        std::vector<Real> values;
        int expected;
    };
    const Case cases[] = {
        {{}, -1},
        {{-7}, 0},
        {{1, -3, 3}, 1},        // a tie keeps the earlier index
        {{-2, 2, -2}, 0},
        {{0, 0, 0, 0}, 0},
        {{1, 2, 3, 4, 5, -6}, 5},
        {{4, -1, 4.0001f, 4}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idamax(static_cast<int>(c.values.size()), c.values.data(), 1), c.expected)
            << "case with " << c.values.size() << " values";
}

// daxpy and dscal over counts that cover the head alone, head plus groups and groups alone;
// values are small integers, so every build's arithmetic gives exact results.
TEST(Daxpy, UpdatesExactlyCountElements)
{
    for (int count = 0; count <= 13; count++) {
        std::vector<Real> x(16), y(16);
        for (int i = 0; i < 16; i++) {
            x[i] = i + 1;
            y[i] = 100 * (i + 1);
        }
        daxpy(count, 3, x.data(), 1, y.data(), 1);
        for (int i = 0; i < 16; i++) {
            Real expected = i < count ? 100 * (i + 1) + 3 * (i + 1) : 100 * (i + 1);
            ASSERT_EQ(y[i], expected) << "count " << count << " element " << i;
        }
    }
}

#if defined(LINPACK_ROUNDED_PRODUCTS) && LINPACK_ROUNDED_PRODUCTS
// Builds without fused multiply-add round every product before it is added: with
// x = m = 1 + h, where h is 2 to the power -(digits / 2 + 4), the exact product 1 + 2h + h*h
// rounds to 1 + 2h, and adding -(1 + 2h) gives exactly 0 (h*h, had the two been fused).
TEST(RoundedProducts, DaxpyAndDmxpyAddTheRoundedProduct)
{
    const Real h = std::ldexp(Real(1), -(std::numeric_limits<Real>::digits / 2 + 4));
    const Real factor = 1 + h;
    const Real minusProduct = -(1 + 2 * h);
    for (int count = 1; count <= 13; count++) {
        std::vector<Real> x(count, factor), y(count, minusProduct);
        daxpy(count, factor, x.data(), 1, y.data(), 1);
        for (int i = 0; i < count; i++)
            ASSERT_EQ(y[i], 0) << "daxpy over " << count << ", element " << i;
    }
    // one column of m at a time: every count of columns the unrolled dmxpy has a case for
    for (int columns = 1; columns <= 17; columns++) {
        std::vector<Real> y(4, minusProduct), x(columns, 0), m(4 * columns, factor);
        x[columns - 1] = factor;
        dmxpy(4, y.data(), columns, 4, x.data(), m.data());
        for (int i = 0; i < 4; i++)
            ASSERT_EQ(y[i], 0) << "dmxpy over " << columns << " columns, row " << i;
    }
}
#endif

TEST(Daxpy, ZeroMultiplierTouchesNothing)
{
    const Real inf = std::numeric_limits<Real>::infinity();
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    std::vector<Real> x = {nan, inf, 1, 2, 3, 4, 5};
    std::vector<Real> y = {1, 2, inf, -inf, nan, 6, 7};
    daxpy(7, 0, x.data(), 1, y.data(), 1);
    EXPECT_EQ(y[0], 1);
    EXPECT_EQ(y[1], 2);
    EXPECT_EQ(y[2], inf);
    EXPECT_EQ(y[3], -inf);
    EXPECT_TRUE(std::isnan(y[4]));
    EXPECT_EQ(y[6], 7);
}

TEST(Dscal, ScalesExactlyCountElements)
{
    for (int count = 0; count <= 12; count++) {
        std::vector<Real> x(15);
        for (int i = 0; i < 15; i++) x[i] = i + 1;
        dscal(count, -2, x.data(), 1);
        for (int i = 0; i < 15; i++)
            ASSERT_EQ(x[i], i < count ? -2 * (i + 1) : i + 1) << "count " << count << " element " << i;
    }
}

// Column-major helper: element (row i, column j) of an n x n matrix with leading dimension lda.
struct Matrix {
    int lda, n;
    std::vector<Real> data;
    Matrix(int ld, int order, std::initializer_list<std::initializer_list<Real>> rows)
        : lda(ld), n(order), data(static_cast<size_t>(ld) * order, sentinel)
    {
        int i = 0;
        for (auto& row : rows) {
            int j = 0;
            for (Real v : row) at(i, j++) = v;
            i++;
        }
    }
    Real& at(int i, int j) { return data[static_cast<size_t>(lda) * j + i]; }
};

TEST(Dgefa, ZeroPivotIsRecordedAndFactorisationGoesOn)
{
    // after the first column, column 1 has nothing left below the diagonal
    Matrix m(4, 3, {{1, 2, 3}, {1, 2, 4}, {1, 2, 5}});
    int ipvt[3] = {-1, -1, -1};
    int info = -1;
    dgefa(m.data.data(), m.lda, 3, ipvt, &info);
    EXPECT_EQ(info, 1);
    EXPECT_EQ(ipvt[0], 0);
    EXPECT_EQ(ipvt[1], 1);
    EXPECT_EQ(ipvt[2], 2);
    EXPECT_EQ(m.at(0, 0), 1);
    EXPECT_EQ(m.at(1, 0), -1);  // multipliers
    EXPECT_EQ(m.at(2, 0), -1);
    EXPECT_EQ(m.at(1, 1), 0);   // the zero column stays as it was
    EXPECT_EQ(m.at(2, 1), 0);
    EXPECT_EQ(m.at(2, 2), 2);   // column 2 was still eliminated by column 0
    EXPECT_EQ(m.at(3, 0), sentinel);
}

TEST(Dgefa, LastDiagonalZeroGivesNMinusOne)
{
    Matrix m(3, 3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    int ipvt[3];
    int info = -1;
    dgefa(m.data.data(), m.lda, 3, ipvt, &info);
    EXPECT_EQ(info, 2);

    Matrix ok(3, 3, {{2, 0, 0}, {0, 1, 0}, {0, 0, 4}});
    dgefa(ok.data.data(), ok.lda, 3, ipvt, &info);
    EXPECT_EQ(info, 0);
}

TEST(Dgefa, PivotsOnTheLargestAndSolvesExactly)
{
    // row 2 holds the largest first-column element, so it is swapped to the top
    Matrix m(3, 3, {{1, 1, 0}, {2, 0, 1}, {4, 2, 2}});
    int ipvt[3];
    int info = -1;
    dgefa(m.data.data(), m.lda, 3, ipvt, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(ipvt[0], 2);
    Real b[3] = {1 + 1 * 2, 2 + 1 * 3, 4 + 2 * 2 + 2 * 3};  // A (1, 2, 3)
    dgesl(m.data.data(), m.lda, 3, ipvt, b, 0);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(b[2], 3);
}

TEST(Dgesl, GeneratedSystemSolvesToOnes)
{
    std::vector<Real> a(201 * 200), b(200);
    std::vector<int> ipvt(200);
    Real norma;
    int info;
    matgen(a.data(), 201, 100, b.data(), &norma);
    dgefa(a.data(), 201, 100, ipvt.data(), &info);
    EXPECT_EQ(info, 0);
    dgesl(a.data(), 201, 100, ipvt.data(), b.data(), 0);
    const double tolerance = sizeof(Real) == 4 ? 1e-3 : 1e-11;
    for (int i = 0; i < 100; i++) ASSERT_NEAR(b[i], 1.0, tolerance) << "x[" << i << "]";
}

// Columns j hold weights 2^j, so the sum tells exactly which columns were added, and how often.
TEST(Dmxpy, EveryColumnIsAddedOnce)
{
    const int rows = 3, ldm = 5;
    for (int cols = 1; cols <= 20; cols++) {
        std::vector<Real> m(static_cast<size_t>(ldm) * cols, 1), x(cols), y(ldm, 0.5);
        for (int j = 0; j < cols; j++) x[j] = std::ldexp(1.0, j);
        for (int j = 0; j < cols; j++)
            for (int i = rows; i < ldm; i++) m[ldm * j + i] = sentinel;
        dmxpy(rows, y.data(), cols, ldm, x.data(), m.data());
        for (int i = 0; i < rows; i++)
            ASSERT_EQ(y[i], std::ldexp(1.0, cols) - 1 + 0.5) << cols << " columns, row " << i;
        for (int i = rows; i < ldm; i++) ASSERT_EQ(y[i], 0.5) << "row beyond the count";
    }
}

TEST(Dmxpy, HundredColumnsOfZerosChangeNothing)
{
    std::vector<Real> m(201 * 100), b(100), x(100, 0), y(100);
    Real norma;
    matgen(m.data(), 201, 100, b.data(), &norma);
    for (int i = 0; i < 100; i++) y[i] = i - 49.75f;
    std::vector<Real> before = y;
    dmxpy(100, y.data(), 100, 201, x.data(), m.data());
    EXPECT_EQ(y, before);
}

TEST(Epslon, MachineEpsilonOfTheWorkingPrecision)
{
    const Real eps = sizeof(Real) == 4 ? std::ldexp(1.0f, -23) : std::ldexp(1.0, -52);
    EXPECT_EQ(epslon(1), eps);
    EXPECT_EQ(epslon(-4), 4 * eps);
    EXPECT_EQ(epslon(0), 0);
}

#if defined(LINPACK_NEON_DAXPY) && LINPACK_NEON_DAXPY
// The NEON daxpy against separately rounded multiply and add, on sub-vectors starting at
// every alignment, with elements outside the sub-vector left alone.
TEST(DaxpyNeon, AgreesWithScalarOnUnalignedSubColumns)
{
    const int size = 40;
    std::vector<float> x(size), y0(size);
    for (int i = 0; i < size; i++) {
        x[i] = std::sin(i * 0.7f) * 1.37f;
        y0[i] = std::cos(i * 0.3f) * 2.11f;
    }
    const float s = -0.318309886f;
    for (int offset = 0; offset < 8; offset++) {
        for (int count = 0; count + offset <= size && count <= 27; count++) {
            std::vector<float> y = y0;
            daxpy(count, s, &x[offset], 1, &y[offset], 1);
            for (int i = 0; i < size; i++) {
                float expected = y0[i];
                if (i >= offset && i < offset + count) {
                    volatile float product = s * x[i];
                    expected = y0[i] + product;
                }
                ASSERT_EQ(y[i], expected) << "offset " << offset << " count " << count
                                          << " element " << i;
            }
        }
    }
}
#endif

}  // namespace
