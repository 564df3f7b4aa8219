// Unit tests of streampacer: the size argument's row count and array size, the starting pass
// counts, and what each of the nine tests' fills and passes leave in the arrays.
#include "streampacer_loops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(SizeArgument, ChoosesRowsAndArraySize)
{
    struct Case {
        std::vector<std::string> args;  // after the program name
        int rows;
    };
    const Case cases[] = {
        {{}, 11},          {{"N"}, 11},       {{"N", "120"}, 11},  {{"N", "121"}, 15},
        {{"N", "250"}, 15}, {{"N", "251"}, 16}, {{"N", "500"}, 16},  {{"N", "501"}, 17},
        {{"N", "1000"}, 17}, {{"N", "1001"}, 18}, {{"x", "99999999999"}, 18},
        {{"N", "text"}, 11}, {{"N", "-500"}, 11}, {{"N", "0"}, 11}, {{"N", ""}, 11},
        {{"N", " 300"}, 16}, {{"N", "300MB"}, 16}, {{"N", "1001", "5"}, 18},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"streampacer"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        int rows = rowsForSize(sizeArgument((int)words.size(), argv.data()));
        EXPECT_EQ(rows, c.rows) << (c.args.size() > 1 ? c.args[1] : "(no size)");
    }
}

TEST(SizeArgument, LastRowAndBytesPerArray)
{
    struct Case {
        int rows;
        int lastKBytes;
        std::size_t bytes;
    };
    const Case cases[] = {{11, 8192, 4194304},       {15, 131072, 67108864},
                          {16, 262144, 134217728},   {17, 524288, 268435456},
                          {18, 1048576, 536870912}};
    for (const Case& c : cases) {
        const int n = rowElements(c.rows);
        EXPECT_EQ(16LL * n / 1000, c.lastKBytes) << c.rows << " rows";
        EXPECT_EQ(arrayBytes(c.rows), c.bytes) << c.rows << " rows";
        EXPECT_GE(arrayBytes(c.rows), 8u * n) << "the largest row fits, " << c.rows << " rows";
    }
    EXPECT_EQ(16LL * rowElements(1) / 1000, 8);
}

TEST(StartingPasses, ByRowSize)
{
    EXPECT_EQ(startingPasses(rowElements(1)), 12800);   // 8 KB
    EXPECT_EQ(startingPasses(rowElements(11)), 12);     // 8192 KB
    EXPECT_EQ(startingPasses(rowElements(14)), 1);      // 65536 KB
    EXPECT_EQ(startingPasses(rowElements(15)), 1);      // passes0 would be 0
    EXPECT_EQ(startingPasses(rowElements(18)), 1);
}

TEST(ArrayPlacement, InStepWithinAMiBOfWhole32MiB)
{
    const std::uintptr_t mib = std::uintptr_t{1} << 20;
    const std::uintptr_t y = 0x10000000;
    struct Case {
        std::uintptr_t x;
        bool inStep;
    };
    const Case cases[] = {
        {y + 512 * mib + 4096, true},      // two mallocs of 512 MiB, side by side
        {y + 64 * mib + 4096, true},       // of 64 MiB
        {y + 512 * mib, true},             // exactly a multiple
        {y - 512 * mib - 4096, true},      // x below y
        {y + 32 * mib - 4096, true},
        {y + 512 * mib + mib - 4096, true},
        {y + 512 * mib + mib, false},      // a MiB off: out of step
        {y + 512 * mib - mib, false},
        {y + 528 * mib + 4096, false},     // the spacer's 16 MiB between them
        {y + 4 * mib + 4096, false},       // the default run's 4 MiB arrays
        {y + 500 * mib + 4096, false},     // 524,288,000-byte arrays
    };
    for (const Case& c : cases)
        EXPECT_EQ(arraysInStep(c.x, y), c.inStep) << "x - y = " << (long long)(c.x - y);
}

// Side by side, two mallocs of one power of two of at least 32 MiB are in step; y from
// allocateApart is not, at any of the sizes of the size argument's large rows.
// (Not in the sanitizer trees: the address sanitizer's allocator places arrays its own way.)
#if !defined(__SANITIZE_ADDRESS__)
TEST(ArrayPlacement, SecondArrayAllocatedOutOfStep)
{
    for (int rows : {15, 16, 15}) {  // again after frees, which move malloc's thresholds
        const std::size_t bytes = arrayBytes(rows);
        void* x = std::malloc(bytes);
        void* y = allocateApart(bytes);
        ASSERT_NE(x, nullptr);
        ASSERT_NE(y, nullptr);
        EXPECT_FALSE(arraysInStep((std::uintptr_t)x, (std::uintptr_t)y))
            << rows << " rows: x - y = " << (long long)((std::uintptr_t)x - (std::uintptr_t)y);
        std::free(y);
        std::free(x);
    }
}
#endif

// Arrays of one small row with a guard region behind the 8n bytes the tests may use.
class StreamLoops : public ::testing::Test {
protected:
    static constexpr int n = 500;
    static constexpr int guardBytes = 64;
    std::vector<unsigned char> x = std::vector<unsigned char>(8 * n + guardBytes, 0xA5);
    std::vector<unsigned char> y = std::vector<unsigned char>(8 * n + guardBytes, 0xA5);

    void SetUp() override
    {
        xd = reinterpret_cast<double*>(x.data());
        yd = reinterpret_cast<double*>(y.data());
    }
    void TearDown() override { xd = yd = nullptr; }
    bool guardsIntact() const
    {
        for (int i = 8 * n; i < 8 * n + guardBytes; i++)
            if (x[i] != 0xA5 || y[i] != 0xA5) return false;
        return true;
    }
};

// Three passes of each test after its fill; x must hold the values below in every element
// the test covers (n doubles or 2n floats or ints), y must be untouched after the fill.
TEST_F(StreamLoops, ThreePassesOfEachTest)
{
    volatile double dbl = 1.0;  // 1 + s + s + s, each sum rounded to its type
    volatile float flt = 1.0f;
    for (int p = 0; p < 3; p++) {
        dbl = dbl + 1.00001;
        flt = flt + 1.0001f;
    }
    enum Kind { Double, Float, Int };
    struct Case {
        const char* name;
        Kind kind;
        double value;      // every element, or -1 for the element's index m
        double lastValue;  // the last element
    };
    const int passes0 = 7;
    const Case cases[streamTests] = {
        {"double multiply-add", Double, dbl, dbl},
        {"float multiply-add", Float, flt, flt},
        {"int add-addend", Int, passes0, passes0 + 3},  // +7 -7 +7, and y's last 1 three times
        {"double add", Double, 3, 3},
        {"float add", Float, 3, 3},
        {"int add", Int, 3, 3},
        {"double copy", Double, -1, n - 1},
        {"float copy", Float, -1, 2 * n - 1},
        {"int copy", Int, -1, 2 * n - 1},
    };
    for (int t = 0; t < streamTests; t++) {
        const Case& c = cases[t];
        std::fill(x.begin(), x.end(), 0xA5);
        std::fill(y.begin(), y.end(), 0xA5);
        streamTest[t].fill(n);
        const std::vector<unsigned char> yFilled = y;
        n1 = 3;
        streamTest[t].run(n, passes0);
        const int count = c.kind == Double ? n : 2 * n;
        int wrong = 0;
        for (int m = 0; m < count; m++) {
            double got = c.kind == Double  ? xd[m]
                         : c.kind == Float ? reinterpret_cast<float*>(xd)[m]
                                           : reinterpret_cast<int32_t*>(xd)[m];
            double want = m == count - 1 ? c.lastValue : c.value < 0 ? m : c.value;
            if (got != want && wrong++ < 3)
                ADD_FAILURE() << c.name << ": x[" << m << "] " << got << ", expected " << want;
        }
        EXPECT_EQ(wrong, 0) << c.name;
        EXPECT_TRUE(guardsIntact()) << c.name << " wrote past 8n bytes";
        EXPECT_TRUE(std::equal(y.begin(), y.end(), yFilled.begin())) << c.name << " changed y";
        EXPECT_EQ(streamTest[t].bytesRead, t < 6 ? 16 : 8) << c.name;
    }
}

TEST_F(StreamLoops, IntAddendAlternatesFromPasses0EachRun)
{
    streamTest[2].fill(n);
    n1 = 2;  // +passes0 then -passes0: only y's last element remains
    streamTest[2].run(n, 12800);
    const int32_t* xi = reinterpret_cast<int32_t*>(xd);
    EXPECT_EQ(xi[0], 0);
    EXPECT_EQ(xi[2 * n - 2], 0);
    EXPECT_EQ(xi[2 * n - 1], 2);
    n1 = 1;  // a new run starts again at +passes0
    streamTest[2].run(n, 12800);
    EXPECT_EQ(xi[0], 12800);
    EXPECT_EQ(xi[2 * n - 1], 12803);
}

}  // namespace
