// Unit tests of vectorpacer: each vector routine against its ordinary loop, lane by lane and
// up to the last element only; the first-against-last comparison of every test; the note
// after the last row.
#include "vectorpacer_loops.h"
#include "vectorpacer_vector.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// As long as one full step of a routine, so a step too many would land wholly inside the guard.
constexpr int guard = 16;  // elements past count that no routine may touch
// Put in both x and y, so that an extra step changes x visibly: a plain add would turn -999 into
// -1998.
constexpr float floatGuard = -999.0f;
constexpr int32_t intGuard = -999;

// Integer and float tests share this storage, so each fill replaces what the previous test left,
// and integer results can be compared through xs as well.
int32_t* xi() { return reinterpret_cast<int32_t*>(xs); }
int32_t* yi() { return reinterpret_cast<int32_t*>(ys); }

// Varied values, different in every lane.
void fillVaried(int count)
{
    // The values are multiples of a quarter and small, so the floats are exact: element 9 gets x =
    // -2.5 and y = -0.75.
    for (int m = 0; m < count + guard; m++) {
        bool inside = m < count;
        xs[m] = inside ? 0.5f * m - 7.0f : floatGuard;
        ys[m] = inside ? (float)(m % 7) - 2.75f : floatGuard;
    }
}

// The integer counterpart: x rises by 3 per element and y repeats every 11, which does not line up
// with the four lanes, so a swapped vector or lane shows up.
void fillVariedInt(int count)
{
    for (int m = 0; m < count + guard; m++) {
        bool inside = m < count;
        xi()[m] = inside ? 3 * m - 50 : intGuard;
        yi()[m] = inside ? (m % 11) * 1000 - 4000 : intGuard;
    }
}

// Expected values are computed before each call, because the routine overwrites x, and the arrays
// are filled again for the next routine. Counts 16 and 48 cover a single step and three steps.
TEST(VectorRoutines, AgreeWithOrdinaryLoops)
{
    // A different value per lane exposes a routine that spreads one lane over all four.
    const float cf[4] = {1.5f, -2.0f, 0.2f, 3.0001f};
    const int32_t ci[4] = {1, -2, 300, -40000};
    for (int count : {16, 48}) {
        // Room for a count of up to 64 plus the guard; a larger count in the list needs longer
        // arrays.
        float wantF[64 + guard];
        int32_t wantI[64 + guard];

        fillVaried(count);
        for (int m = 0; m < count + guard; m++) {
            // volatile forces the product into a float, so the compiler cannot fuse it with the
            // add below. Element 0 gives -7 + (-2.75 * 1.5) = -11.125.
            volatile float product = ys[m] * cf[m % 4];  // rounded before the add
            wantF[m] = m < count ? xs[m] + product : floatGuard;
        }
        floatvplusvxc(xs, ys, cf, count);
        // Compares bits, guard included, so a store past count fails too.
        EXPECT_EQ(std::memcmp(xs, wantF, sizeof(float) * (count + guard)), 0) << "floatvplusvxc";

        fillVaried(count);
        for (int m = 0; m < count + guard; m++) wantF[m] = m < count ? xs[m] + ys[m] : floatGuard;
        floatvplusv(xs, ys, count);
        EXPECT_EQ(std::memcmp(xs, wantF, sizeof(float) * (count + guard)), 0) << "floatvplusv";

        fillVariedInt(count);
        // Element 3 should become -41 - 1000 - 40000 = -41041.
        for (int m = 0; m < count + guard; m++)
            wantI[m] = m < count ? xi()[m] + yi()[m] + ci[m % 4] : intGuard;
        intvplusvplusc(xi(), yi(), ci, count);
        EXPECT_EQ(std::memcmp(xs, wantI, sizeof(int32_t) * (count + guard)), 0) << "intvplusvplusc";

        fillVariedInt(count);
        for (int m = 0; m < count + guard; m++) wantI[m] = m < count ? xi()[m] + yi()[m] : intGuard;
        intvplusv(xi(), yi(), count);
        EXPECT_EQ(std::memcmp(xs, wantI, sizeof(int32_t) * (count + guard)), 0) << "intvplusv";
    }
}

TEST(VectorRoutines, MultiplyAccumulateIsNotFused)
{
    // y * c = 1 + 2^-11 + 2^-24 exactly, 1 + 2^-11 rounded; x is minus the rounded product,
    // so a separate multiply and add gives 0 and a fused one 2^-24.
    const float c[4] = {1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 1.0f + 0x1p-12f};
    // The 2^-24 term is exactly half the float spacing just above 1, so the tie rounds to the even
    // neighbour, 1 + 2^-11. Sixteen elements exercise all four multiply-adds of a step.
    for (int m = 0; m < 16; m++) {
        xs[m] = -(1.0f + 0x1p-11f);
        ys[m] = 1.0f + 0x1p-12f;
    }
    floatvplusvxc(xs, ys, c, 16);
    for (int m = 0; m < 16; m++) EXPECT_EQ(xs[m], 0.0f) << "element " << m;
}

// The perturbation goes into y, which each test adds to x: in the int Norm test the last x becomes
// 6402 against 6401 in the first.
TEST(VectorTests, PerturbedLastElementRaisesErrors)
{
    const int count = 2000;  // the 16 KB row
    const char* names[vectorTests] = {"float Norm", "float Neon", "int Norm",
                                      "int Neon",   "float add",  "int add"};
    for (int t = 0; t < vectorTests; t++) {
        for (bool perturbed : {false, true}) {
            // Refilling also removes the perturbation and the sums of the previous run.
            vectorTest[t].fill(count);
            if (perturbed) {
                if (vectorTest[t].integers)
                    yi()[count - 1] = 2;
                else
                    ys[count - 1] = 2.0f;
            }
            n1 = 1;
            // compareEnds only ever raises the count, so it must start from zero here.
            errors = 0;
            vectorTest[t].run(count, 6400);
            compareEnds(vectorTest[t].integers, count);
            EXPECT_EQ(errors, perturbed ? 1 : 0) << names[t] << (perturbed ? " perturbed" : "");
        }
    }
}

TEST(VectorTests, ValuesAfterOnePass)
{
    const int count = 2000;
    n1 = 1;
    vectorTest[2].fill(count);
    vectorTest[2].run(count, 6400);
    EXPECT_EQ(xi()[0], 6401) << "int Norm adds y and +passes0";
    vectorTest[3].fill(count);
    vectorTest[3].run(count, 6400);
    // 0 + 1 + 6400 = 6401, then 6401 + 1 - 6400 = 2, although n1 is 1.
    EXPECT_EQ(xi()[count - 1], 2) << "int Neon runs a pair of passes, +passes0 then -passes0";
    vectorTest[0].fill(count);
    vectorTest[0].run(count, 6400);
    EXPECT_EQ(xs[count - 1], 1.0f + 1.0001f);
    vectorTest[4].fill(count);
    vectorTest[4].run(count, 6400);
    EXPECT_EQ(xs[count - 1], 1.0f);
}

// Rates of one to six digits also check the order and width of the columns.
TEST(VectorRows, ErrorNoteOnlyAfterTheLastRow)
{
    const int rates[vectorTests] = {1, 22, 333, 4444, 55555, 666666};
    msg[0] = '\0';
    errors = 3;
    rowResult(8, 16384, rates);
    EXPECT_STREQ(resultchars, "   16384      1     22    333   4444  55555 666666\n");
    rowResult(9, 65536, rates);
    EXPECT_STREQ(resultchars,
                 "   65536      1     22    333   4444  55555 666666\n 3 errors detected\n");
    // rowResult writes msg only when there are errors, so the earlier note would otherwise appear
    // again on this line.
    msg[0] = '\0';
    errors = 0;
    rowResult(9, 65536, rates);
    EXPECT_STREQ(resultchars, "   65536      1     22    333   4444  55555 666666\n");
}

}  // namespace
