// The signal layer against double-precision references: real FFTs in the Perm layout,
// spectrum products, convolution and the vector operations, in every column this
// processor runs (the AVX2 one where it has AVX2 and FMA); and the columns against each
// other.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "platform/sigproc/SigLib.h"
#include "tests/support/ShiftedStack.h"

namespace {

constexpr double kEps = 1.0 / (1 << 24); // unit roundoff of a float

// A column's routines with their own types.
struct tColumn
{
    explicit tColumn(int column)
    {
        const tSigEntry* e = SigColumn(column);
        create = reinterpret_cast<tSigFftCreateFn>(e[kSigSlotFftCreate]);
        release = reinterpret_cast<tSigFftFreeFn>(e[kSigSlotFftFree]);
        workSize = reinterpret_cast<tSigFftWorkSizeFn>(e[kSigSlotFftWorkSize]);
        fwd = reinterpret_cast<tSigFftFn>(e[kSigSlotFftFwdPerm]);
        inv = reinterpret_cast<tSigFftFn>(e[kSigSlotFftInvPerm]);
        mulPerm = reinterpret_cast<tSigPermMulFn>(e[kSigSlotMulPerm]);
        mulPermAdd = reinterpret_cast<tSigPermMulFn>(e[kSigSlotMulPermAdd]);
        mulC = reinterpret_cast<tSigMulCFn>(e[kSigSlotMulC]);
        mul = reinterpret_cast<tSigMulFn>(e[kSigSlotMul]);
        mulI = reinterpret_cast<tSigInPlaceFn>(e[kSigSlotMulI]);
        addI = reinterpret_cast<tSigInPlaceFn>(e[kSigSlotAddI]);
        subI = reinterpret_cast<tSigInPlaceFn>(e[kSigSlotSubI]);
        divCI = reinterpret_cast<tSigDivCIFn>(e[kSigSlotDivCI]);
        copy = reinterpret_cast<tSigCopyFn>(e[kSigSlotCopy]);
        zero = reinterpret_cast<tSigZeroFn>(e[kSigSlotZero]);
        ramp = reinterpret_cast<tSigRampFn>(e[kSigSlotRamp]);
        conv = reinterpret_cast<tSigConvFn>(e[kSigSlotConv]);
        malloc = reinterpret_cast<tSigMallocFn>(e[kSigSlotMalloc]);
        free = reinterpret_cast<tSigFreeFn>(e[kSigSlotFree]);
        flushDenormals = reinterpret_cast<tSigFlushDenormalsFn>(e[kSigSlotFlushDenormals]);
        cpuInit = reinterpret_cast<tSigCpuInitFn>(e[kSigSlotCpuInit]);
        permToBlocks = reinterpret_cast<tSigRegroupFn>(e[kSigSlotPermToBlocks]);
        blocksToPerm = reinterpret_cast<tSigRegroupFn>(e[kSigSlotBlocksToPerm]);
        mulBlocksAdd = reinterpret_cast<tSigPermMulFn>(e[kSigSlotMulBlocksAdd]);
    }
    tSigFftCreateFn create;
    tSigFftFreeFn release;
    tSigFftWorkSizeFn workSize;
    tSigFftFn fwd, inv;
    tSigPermMulFn mulPerm, mulPermAdd;
    tSigMulCFn mulC;
    tSigMulFn mul;
    tSigInPlaceFn mulI, addI, subI;
    tSigDivCIFn divCI;
    tSigCopyFn copy;
    tSigZeroFn zero;
    tSigRampFn ramp;
    tSigConvFn conv;
    tSigMallocFn malloc;
    tSigFreeFn free;
    tSigFlushDenormalsFn flushDenormals;
    tSigCpuInitFn cpuInit;
    tSigRegroupFn permToBlocks, blocksToPerm;
    tSigPermMulFn mulBlocksAdd;
};

// The columns this processor runs.
std::vector<int> RunnableColumns()
{
    std::vector<int> columns = {kSigColumnGeneric, kSigColumnSse2};
    if (SigColumn(kSigColumnAvx2))
        columns.push_back(kSigColumnAvx2);
    return columns;
}
const std::vector<int> kColumns = RunnableColumns();

std::vector<float> Noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

double Norm2(const std::vector<float>& v)
{
    double s = 0;
    for (float x : v)
        s += double(x) * x;
    return std::sqrt(s);
}

// Unscaled forward DFT of a real sequence in double, as a Perm vector.
std::vector<double> ReferencePerm(const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<double> perm(n);
    const double pi = 3.14159265358979323846;
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> acc = 0;
        for (size_t t = 0; t < n; ++t) {
            const double phi = -2.0 * pi * double((k * t) % n) / double(n);
            acc += double(x[t]) * std::complex<double>(std::cos(phi), std::sin(phi));
        }
        if (k == 0)
            perm[0] = acc.real();
        else if (k == n / 2)
            perm[1] = acc.real();
        else {
            perm[2 * k] = acc.real();
            perm[2 * k + 1] = acc.imag();
        }
    }
    return perm;
}

// The real sequence whose spectrum is the Perm vector, scaled by 1/N, in double.
std::vector<double> ReferenceInverse(const std::vector<float>& perm)
{
    const size_t n = perm.size();
    std::vector<double> x(n);
    const double pi = 3.14159265358979323846;
    for (size_t t = 0; t < n; ++t) {
        double acc = perm[0] + ((t % 2) ? -double(perm[1]) : double(perm[1]));
        for (size_t k = 1; k < n / 2; ++k) {
            const double phi = 2.0 * pi * double((k * t) % n) / double(n);
            acc += 2.0 * (perm[2 * k] * std::cos(phi) - perm[2 * k + 1] * std::sin(phi));
        }
        x[t] = acc / double(n);
    }
    return x;
}

double MaxError(const std::vector<float>& got, const std::vector<double>& want)
{
    double e = 0;
    for (size_t i = 0; i < got.size(); ++i)
        e = std::max(e, std::abs(double(got[i]) - want[i]));
    return e;
}

// A description with its work buffer, freed at the end of the scope.
struct tFft
{
    tFft(const tColumn& c, int order, int flag) : col(c)
    {
        EXPECT_EQ(kSigOk, col.create(&spec, order, flag, kSigHintFast));
        int bytes = 0;
        EXPECT_EQ(kSigOk, col.workSize(spec, &bytes));
        work = static_cast<uint8_t*>(col.malloc(bytes));
    }
    ~tFft()
    {
        col.free(work);
        col.release(spec);
    }
    tFft(const tFft&) = delete;
    tFft& operator=(const tFft&) = delete;
    const tColumn& col;
    tSigFftSpec* spec = nullptr;
    uint8_t* work = nullptr;
};

// The error bound of the transforms: 4 eps log2(N) times the 2-norm of the input (forward)
// or of the exact output (inverse), for every element.
double FftBound(int order, double norm)
{
    return 4.0 * kEps * order * norm;
}

TEST(SigFft, ForwardMatchesReferenceDftForEveryOrder)
{
    for (int column : kColumns) {
        const tColumn col(column);
        for (int order = kSigFftMinOrder; order <= 12; ++order) {
            SCOPED_TRACE(testing::Message() << "column " << column << " order " << order);
            const size_t n = size_t(1) << order;
            const std::vector<float> x = Noise(n, 100 + order);
            tFft fft(col, order, kSigFftDivInvByN);
            std::vector<float> got(n);
            ASSERT_EQ(kSigOk, col.fwd(x.data(), got.data(), fft.spec, fft.work));
            EXPECT_LE(MaxError(got, ReferencePerm(x)), FftBound(order, Norm2(x)));
            // In place gives the same bits.
            std::vector<float> inPlace = x;
            ASSERT_EQ(kSigOk, col.fwd(inPlace.data(), inPlace.data(), fft.spec, fft.work));
            EXPECT_EQ(0, std::memcmp(inPlace.data(), got.data(), n * sizeof(float)));
        }
    }
}

TEST(SigFft, InverseMatchesReferenceAndIsScaledByOneOverN)
{
    for (int column : kColumns) {
        const tColumn col(column);
        for (int order = kSigFftMinOrder; order <= 12; ++order) {
            SCOPED_TRACE(testing::Message() << "column " << column << " order " << order);
            const size_t n = size_t(1) << order;
            const std::vector<float> spectrum = Noise(n, 200 + order);
            const std::vector<double> want = ReferenceInverse(spectrum);
            double norm = 0;
            for (double v : want)
                norm += v * v;
            norm = std::sqrt(norm);
            tFft fft(col, order, kSigFftDivInvByN);
            std::vector<float> got(n);
            ASSERT_EQ(kSigOk, col.inv(spectrum.data(), got.data(), fft.spec, fft.work));
            EXPECT_LE(MaxError(got, want), FftBound(order, norm));
            std::vector<float> inPlace = spectrum;
            ASSERT_EQ(kSigOk, col.inv(inPlace.data(), inPlace.data(), fft.spec, fft.work));
            EXPECT_EQ(0, std::memcmp(inPlace.data(), got.data(), n * sizeof(float)));

            // Without scaling the inverse is N times larger.
            tFft plain(col, order, kSigFftNoScale);
            ASSERT_EQ(kSigOk, col.inv(spectrum.data(), got.data(), plain.spec, plain.work));
            std::vector<double> wantN(want);
            for (double& v : wantN)
                v *= double(n);
            EXPECT_LE(MaxError(got, wantN), FftBound(order, norm) * double(n));
        }
    }
}

TEST(SigFft, ForwardThenInverseGivesTheSignalBack)
{
    for (int column : kColumns) {
        const tColumn col(column);
        for (int order = 7; order <= 16; ++order) {
            SCOPED_TRACE(testing::Message() << "column " << column << " order " << order);
            const size_t n = size_t(1) << order;
            const std::vector<float> x = Noise(n, 300 + order);
            tFft fft(col, order, kSigFftDivInvByN);
            std::vector<float> y(n);
            ASSERT_EQ(kSigOk, col.fwd(x.data(), y.data(), fft.spec, fft.work));
            ASSERT_EQ(kSigOk, col.inv(y.data(), y.data(), fft.spec, fft.work));
            std::vector<double> want(x.begin(), x.end());
            EXPECT_LE(MaxError(y, want),
                      2 * FftBound(order, Norm2(x) / std::sqrt(double(n))) * std::sqrt(double(n)));
        }
    }
}

TEST(SigFft, DescriptionsRefuseWhatTheyCannotDo)
{
    const tColumn col(kSigColumnGeneric);
    tSigFftSpec* spec = reinterpret_cast<tSigFftSpec*>(&spec);
    EXPECT_EQ(kSigBadOrder, col.create(&spec, kSigFftMinOrder - 1, kSigFftDivInvByN, kSigHintNone));
    EXPECT_EQ(nullptr, spec);
    EXPECT_EQ(kSigBadOrder, col.create(&spec, kSigFftMaxOrder + 1, kSigFftDivInvByN, kSigHintNone));
    EXPECT_EQ(kSigBadFlag, col.create(&spec, 8, 7, kSigHintNone));
    EXPECT_EQ(kSigNullPtr, col.create(nullptr, 8, kSigFftDivInvByN, kSigHintNone));
    EXPECT_EQ(kSigNullPtr, col.release(nullptr));
    for (int column : kColumns) {
        const tColumn c(column);
        tFft fft(c, 7, kSigFftDivInvByN);
        std::vector<float> buf(128);
        EXPECT_EQ(kSigNullPtr, c.fwd(buf.data(), buf.data(), fft.spec, nullptr));
        EXPECT_EQ(kSigNullPtr, c.inv(nullptr, buf.data(), fft.spec, fft.work));
        EXPECT_EQ(kSigNullPtr, c.fwd(buf.data(), buf.data(), nullptr, fft.work));
    }
}

TEST(SigSpectrum, PermProductEqualsTheProductOfTheDfts)
{
    for (int column : kColumns) {
        const tColumn col(column);
        for (int order : {7, 10, 12}) {
            SCOPED_TRACE(testing::Message() << "column " << column << " order " << order);
            const size_t n = size_t(1) << order;
            const std::vector<float> x = Noise(n, 400 + order), y = Noise(n, 500 + order);
            const std::vector<double> rx = ReferencePerm(x), ry = ReferencePerm(y);
            std::vector<double> want(n);
            want[0] = rx[0] * ry[0];
            want[1] = rx[1] * ry[1];
            for (size_t i = 2; i < n; i += 2) {
                const std::complex<double> p =
                    std::complex<double>(rx[i], rx[i + 1]) * std::complex<double>(ry[i], ry[i + 1]);
                want[i] = p.real();
                want[i + 1] = p.imag();
            }
            tFft fft(col, order, kSigFftDivInvByN);
            std::vector<float> fx(n), fy(n), prod(n);
            col.fwd(x.data(), fx.data(), fft.spec, fft.work);
            col.fwd(y.data(), fy.data(), fft.spec, fft.work);
            ASSERT_EQ(kSigOk, col.mulPerm(fx.data(), fy.data(), prod.data(), int(n)));
            // Each factor is off by at most the transform bound and at most |X| <= sqrt(N)|x|.
            const double bound = 3.0 * FftBound(order, Norm2(x)) * Norm2(y) * std::sqrt(double(n));
            EXPECT_LE(MaxError(prod, want), bound);

            // The accumulating form adds the same product to what is there.
            std::vector<float> acc = Noise(n, 600 + order);
            const std::vector<float> before = acc;
            ASSERT_EQ(kSigOk, col.mulPermAdd(fx.data(), fy.data(), acc.data(), int(n)));
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(before[i] + prod[i], acc[i]) << i;
        }
    }
}

TEST(SigSpectrum, PermProductOfHandValues)
{
    const float a[] = {2, 3, 1, 2, -1, 0.5f};
    const float b[] = {4, -1, 3, -1, 2, 2};
    const float want[] = {8, -3, 5, 5, -3, -1}; // (1+2i)(3-i) = 5+5i, (-1+0.5i)(2+2i) = -3-1i
    for (int column : kColumns) {
        const tColumn col(column);
        float dst[6];
        ASSERT_EQ(kSigOk, col.mulPerm(a, b, dst, 6));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(want[i], dst[i]) << "column " << column << " element " << i;
        EXPECT_EQ(kSigBadSize, col.mulPerm(a, b, dst, 5));
        EXPECT_EQ(kSigBadSize, col.mulPerm(a, b, dst, 0));
        EXPECT_EQ(kSigNullPtr, col.mulPermAdd(a, nullptr, dst, 6));
    }
}

// Blocks of four: each run of eight floats holds its four pairs' first floats, then their
// second floats; in place or not, and back.
TEST(SigSpectrum, BlocksOfFourLayoutOfHandValues)
{
    std::vector<float> perm(16);
    for (int i = 0; i < 16; ++i)
        perm[size_t(i)] = float(i);
    const std::vector<float> want = {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15};
    for (int column : kColumns) {
        SCOPED_TRACE(testing::Message() << "column " << column);
        const tColumn col(column);
        std::vector<float> blocks(16), back(16);
        ASSERT_EQ(kSigOk, col.permToBlocks(perm.data(), blocks.data(), 16));
        EXPECT_EQ(want, blocks);
        ASSERT_EQ(kSigOk, col.blocksToPerm(blocks.data(), back.data(), 16));
        EXPECT_EQ(perm, back);
        std::vector<float> inPlace = perm;
        ASSERT_EQ(kSigOk, col.permToBlocks(inPlace.data(), inPlace.data(), 16));
        EXPECT_EQ(want, inPlace);
        ASSERT_EQ(kSigOk, col.blocksToPerm(inPlace.data(), inPlace.data(), 16));
        EXPECT_EQ(perm, inPlace);
        // Lengths that are no multiple of a run, and null pointers, are refused untouched.
        for (int bad : {0, 4, 12, 18}) {
            EXPECT_EQ(kSigBadSize, col.permToBlocks(perm.data(), blocks.data(), bad)) << bad;
            EXPECT_EQ(kSigBadSize, col.blocksToPerm(perm.data(), blocks.data(), bad)) << bad;
            EXPECT_EQ(kSigBadSize, col.mulBlocksAdd(perm.data(), perm.data(), blocks.data(), bad)) << bad;
        }
        EXPECT_EQ(kSigNullPtr, col.permToBlocks(nullptr, blocks.data(), 16));
        EXPECT_EQ(kSigNullPtr, col.mulBlocksAdd(perm.data(), nullptr, blocks.data(), 16));
        EXPECT_EQ(want, blocks);
    }
}

// The product in blocks of four is the Perm product, bit for bit, in both columns: the
// real pair X0, X(N/2) included, at every spectrum length the engine uses.
TEST(SigSpectrum, BlocksProductIsThePermProductRegrouped)
{
    for (int column : kColumns) {
        const tColumn col(column);
        for (int n : {8, 16, 128, 1000, 16384}) {
            SCOPED_TRACE(testing::Message() << "column " << column << ", length " << n);
            const size_t len = size_t(n);
            const std::vector<float> a = Noise(len, 700 + unsigned(n)), b = Noise(len, 800 + unsigned(n));
            std::vector<float> permSum = Noise(len, 900 + unsigned(n));
            std::vector<float> ab(len), bb(len), blockSum(len), back(len);
            ASSERT_EQ(kSigOk, col.permToBlocks(a.data(), ab.data(), n));
            ASSERT_EQ(kSigOk, col.permToBlocks(b.data(), bb.data(), n));
            ASSERT_EQ(kSigOk, col.permToBlocks(permSum.data(), blockSum.data(), n));
            for (int round = 0; round < 2; ++round) {
                ASSERT_EQ(kSigOk, col.mulPermAdd(a.data(), b.data(), permSum.data(), n));
                ASSERT_EQ(kSigOk, col.mulBlocksAdd(ab.data(), bb.data(), blockSum.data(), n));
            }
            ASSERT_EQ(kSigOk, col.blocksToPerm(blockSum.data(), back.data(), n));
            EXPECT_EQ(0, std::memcmp(permSum.data(), back.data(), len * sizeof(float)));
        }
    }
}

std::vector<double> DirectConvolution(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<double> y(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            y[i + j] += double(a[i]) * b[j];
    return y;
}

TEST(SigConvolution, EqualsDirectConvolution)
{
    struct tCase
    {
        int len1, len2;
    };
    // Single samples, the direct path's limit on either side, the transform path, the
    // sizes of impulse-by-filter jobs, and kernels short enough for blocks (the last
    // block partial, either operand the kernel).
    const tCase cases[] = {{1, 1},       {1, 50},       {32, 700},     {700, 32},     {33, 33},   {100, 1000},
                           {3000, 1001}, {16384, 8192}, {45001, 1500}, {1500, 45001}, {4000, 999}};
    for (int column : kColumns) {
        const tColumn col(column);
        for (const tCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "column " << column << " lengths " << c.len1 << ", " << c.len2);
            const std::vector<float> a = Noise(size_t(c.len1), 7), b = Noise(size_t(c.len2), 8);
            std::vector<float> got(size_t(c.len1 + c.len2 - 1) + 1, 12345.0f);
            ASSERT_EQ(kSigOk, col.conv(a.data(), c.len1, b.data(), c.len2, got.data()));
            EXPECT_EQ(12345.0f, got.back()) << "wrote past the output";
            got.pop_back();
            int order = 1;
            while ((1 << order) < c.len1 + c.len2 - 1)
                ++order;
            // The product of the transforms' bounds: 8 eps log2(P) |a| |b| per output.
            EXPECT_LE(MaxError(got, DirectConvolution(a, b)), 8.0 * kEps * order * Norm2(a) * Norm2(b));
        }
        float one = 1;
        float out[2];
        EXPECT_EQ(kSigBadSize, col.conv(&one, 0, &one, 1, out));
        EXPECT_EQ(kSigNullPtr, col.conv(nullptr, 1, &one, 1, out));
        // Outputs beyond the largest transform are refused, not cut.
        EXPECT_EQ(kSigBadSize, col.conv(&one, (1 << kSigFftMaxOrder), &one, 2, out));
    }
}

TEST(SigVector, OperationsOnHandValues)
{
    for (int column : kColumns) {
        const tColumn col(column);
        SCOPED_TRACE(testing::Message() << "column " << column);
        // Seven elements: one SSE2 group and a remainder of three.
        const float a[7] = {1, -2, 3, 0.5f, -4, 6, 8};
        const float b[7] = {2, 2, -1, 4, 0.25f, -0.5f, 1};
        float d[7];
        ASSERT_EQ(kSigOk, col.mulC(a, 3.0f, d, 7));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(a[i] * 3.0f, d[i]);
        ASSERT_EQ(kSigOk, col.mul(a, b, d, 7));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(a[i] * b[i], d[i]);
        std::memcpy(d, b, sizeof d);
        ASSERT_EQ(kSigOk, col.mulI(a, d, 7));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(a[i] * b[i], d[i]);
        std::memcpy(d, b, sizeof d);
        ASSERT_EQ(kSigOk, col.addI(a, d, 7));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(b[i] + a[i], d[i]);
        std::memcpy(d, b, sizeof d);
        ASSERT_EQ(kSigOk, col.subI(a, d, 7)); // srcdst - src
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(b[i] - a[i], d[i]);
        std::memcpy(d, a, sizeof d);
        ASSERT_EQ(kSigOk, col.divCI(64.0f, d, 7));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(a[i] / 64.0f, d[i]);
        ASSERT_EQ(kSigOk, col.copy(a, d, 7));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(a[i], d[i]);
        ASSERT_EQ(kSigOk, col.zero(d, 7));
        for (float v : d)
            EXPECT_EQ(0.0f, v);
        ASSERT_EQ(kSigOk, col.ramp(d, 7, 0.5f, 0.25f));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(0.5f + float(i) * 0.25f, d[i]);
        // Only the given length is written.
        d[1] = 99.0f;
        ASSERT_EQ(kSigOk, col.ramp(d, 1, -1.0f, 1.0f));
        EXPECT_EQ(-1.0f, d[0]);
        EXPECT_EQ(99.0f, d[1]);
    }
}

TEST(SigVector, BadArgumentsAreRefusedAndChangeNothing)
{
    for (int column : kColumns) {
        const tColumn col(column);
        SCOPED_TRACE(testing::Message() << "column " << column);
        float d[4] = {1, 2, 3, 4};
        const float s[4] = {1, 1, 1, 1};
        EXPECT_EQ(kSigDivByZero, col.divCI(0.0f, d, 4));
        EXPECT_EQ(kSigBadSize, col.mulC(s, 2.0f, d, 0));
        EXPECT_EQ(kSigBadSize, col.addI(s, d, -1));
        EXPECT_EQ(kSigNullPtr, col.subI(nullptr, d, 4));
        EXPECT_EQ(kSigNullPtr, col.mul(s, s, nullptr, 4));
        EXPECT_EQ(kSigNullPtr, col.copy(s, nullptr, 4));
        EXPECT_EQ(kSigBadSize, col.ramp(d, 0, 0, 1));
        EXPECT_EQ(kSigBadSize, col.zero(d, 0));
        const float want[4] = {1, 2, 3, 4};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(want[i], d[i]);
    }
}

TEST(SigMemory, AllocationsAreAlignedAndUsable)
{
    const tColumn col(kSigColumnSse2);
    for (int bytes : {1, 3, 64, 1000, 2646464}) {
        auto* p = static_cast<uint8_t*>(col.malloc(bytes));
        ASSERT_NE(nullptr, p) << bytes;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % kSigAlignment) << bytes;
        std::memset(p, 0xA5, size_t(bytes));
        col.free(p);
    }
    EXPECT_EQ(nullptr, col.malloc(0));
    EXPECT_EQ(nullptr, col.malloc(-16));
    col.free(nullptr);
}

TEST(SigRequests, DenormalRequestIsUnsupportedAndLeavesTheControlWordAlone)
{
    for (int column : kColumns) {
        const tColumn col(column);
        const unsigned before = _mm_getcsr();
        EXPECT_EQ(kSigUnsupported, col.flushDenormals(1));
        EXPECT_EQ(kSigUnsupported, col.flushDenormals(0));
        EXPECT_EQ(before, _mm_getcsr());
        EXPECT_EQ(kSigOk, col.cpuInit());
    }
}

TEST(SigColumns, EverySlotIsFilledInEveryColumn)
{
    for (int column : kColumns) {
        const tSigEntry* e = SigColumn(column);
        ASSERT_NE(nullptr, e);
        for (int s = 0; s < kSigSlotCount; ++s)
            EXPECT_NE(nullptr, e[s]) << "column " << column << " slot " << s;
        for (int s = kSigSlotFirstReserved; s < kSigSlotCount; ++s)
            EXPECT_EQ(kSigUnsupported, reinterpret_cast<tSigReservedFn>(e[s])());
    }
    EXPECT_EQ(nullptr, SigColumn(kSigColumnCount));
    EXPECT_EQ(nullptr, SigColumn(-1));
}

// The columns' transforms are different algorithms (radix-2 with a bit-reversed copy,
// radix-4/8 that sorts itself), so their results differ in the last bits. Each is within
// FftBound of the exact transform (the tests above), so the two agree within twice that.
TEST(SigColumns, ColumnTransformsAgreeWithinTwiceTheBound)
{
    const tColumn c(kSigColumnGeneric), s(kSigColumnSse2);
    for (int order = kSigFftMinOrder; order <= 16; ++order) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        const size_t n = size_t(1) << order;
        const std::vector<float> x = Noise(n, 900 + order), y = Noise(n, 950 + order);
        tFft fc(c, order, kSigFftDivInvByN), fs(s, order, kSigFftDivInvByN);
        std::vector<float> a(n), b(n);
        c.fwd(x.data(), a.data(), fc.spec, fc.work);
        s.fwd(x.data(), b.data(), fs.spec, fs.work);
        const std::vector<double> ad(a.begin(), a.end());
        EXPECT_LE(MaxError(b, ad), 2 * FftBound(order, Norm2(x))) << "forward";
        c.inv(y.data(), a.data(), fc.spec, fc.work);
        s.inv(y.data(), b.data(), fs.spec, fs.work);
        // The exact inverse's norm is the spectrum's energy over N: Parseval on the Perm
        // layout, whose pairs stand for two bins each.
        double energy = double(y[0]) * y[0] + double(y[1]) * y[1];
        for (size_t i = 2; i < n; ++i)
            energy += 2.0 * double(y[i]) * y[i];
        const std::vector<double> invd(a.begin(), a.end());
        EXPECT_LE(MaxError(b, invd), 2 * FftBound(order, std::sqrt(energy / double(n)))) << "inverse";
    }
    // The convolutions go through each column's transforms: twice the bound of
    // EqualsDirectConvolution (output 5776 long, transforms of order 13).
    const std::vector<float> x = Noise(5000, 21), y = Noise(777, 22);
    std::vector<float> a(5776), b(5776);
    ASSERT_EQ(kSigOk, c.conv(x.data(), 5000, y.data(), 777, a.data()));
    ASSERT_EQ(kSigOk, s.conv(x.data(), 5000, y.data(), 777, b.data()));
    const std::vector<double> ad(a.begin(), a.end());
    EXPECT_LE(MaxError(b, ad), 2 * 8.0 * kEps * 13 * Norm2(x) * Norm2(y)) << "Conv";
}

// The AVX2 column's transforms are the SSE2 column's passes eight lanes wide with fused
// multiply-adds, which round once where the SSE2 column rounds twice: its results differ
// from the floor's in the last bits only. Stated tolerance: within the exact transform's
// bound of each (FftBound), so within twice that of each other; and in fact far closer,
// within 8 eps log2(N) of the largest magnitude. Its product-accumulate in blocks of
// four is eight lanes wide with the SSE2 one's operations (no fused ones): the same bits,
// over runs of one and more vectors, an odd run at the end, and as sums build up. Every
// other routine of the column is the SSE2 column's own.
TEST(SigColumns, Avx2ColumnMatchesTheFloor)
{
    if (!SigColumn(kSigColumnAvx2))
        GTEST_SKIP() << "this processor does not run AVX2 and FMA";
    const tColumn s(kSigColumnSse2), w(kSigColumnAvx2);
    const tSigEntry* se = SigColumn(kSigColumnSse2);
    const tSigEntry* we = SigColumn(kSigColumnAvx2);
    for (int slot = 0; slot < kSigSlotCount; ++slot) {
        if (slot != kSigSlotFftFwdPerm && slot != kSigSlotFftInvPerm && slot != kSigSlotMulBlocksAdd) {
            EXPECT_EQ(se[slot], we[slot]) << "slot " << slot;
        }
    }
    for (int n : {8, 16, 24, 40, 512, 4096, 16384}) {
        SCOPED_TRACE(testing::Message() << "product-accumulate, length " << n);
        const size_t len = size_t(n);
        const std::vector<float> a = Noise(len, 500 + unsigned(n)), b = Noise(len, 600 + unsigned(n));
        std::vector<float> floor = Noise(len, 650 + unsigned(n)), wide = floor;
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(kSigOk, s.mulBlocksAdd(a.data(), b.data(), floor.data(), n));
            ASSERT_EQ(kSigOk, w.mulBlocksAdd(a.data(), b.data(), wide.data(), n));
            EXPECT_EQ(0, std::memcmp(floor.data(), wide.data(), len * sizeof(float))) << "round " << round;
        }
    }
    for (int order = kSigFftMinOrder; order <= 16; ++order) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        const size_t n = size_t(1) << order;
        const std::vector<float> x = Noise(n, 300 + order);
        tFft fs(s, order, kSigFftDivInvByN), fw(w, order, kSigFftDivInvByN);
        std::vector<float> a(n), b(n), back(n);
        s.fwd(x.data(), a.data(), fs.spec, fs.work);
        w.fwd(x.data(), b.data(), fw.spec, fw.work);
        double peak = 0;
        for (float v : a)
            peak = std::max(peak, double(std::fabs(v)));
        const std::vector<double> ad(a.begin(), a.end());
        EXPECT_LE(MaxError(b, ad), 8.0 * kEps * order * peak) << "forward";
        EXPECT_LE(MaxError(b, ad), 2 * FftBound(order, Norm2(x))) << "forward";
        // Below 128 points the AVX2 column runs the SSE2 passes: the same bits.
        if (order < 7) {
            EXPECT_EQ(0, std::memcmp(a.data(), b.data(), n * sizeof(float)));
        }
        // The inverse of the same spectrum, and in place.
        s.inv(a.data(), back.data(), fs.spec, fs.work);
        w.inv(a.data(), b.data(), fw.spec, fw.work);
        const std::vector<double> xd(back.begin(), back.end());
        EXPECT_LE(MaxError(b, xd), 8.0 * kEps * order) << "inverse";
        std::vector<float> inPlace = x;
        w.fwd(inPlace.data(), inPlace.data(), fw.spec, fw.work);
        w.fwd(x.data(), b.data(), fw.spec, fw.work);
        EXPECT_EQ(0, std::memcmp(inPlace.data(), b.data(), n * sizeof(float))) << "in place";
    }
}

namespace {

struct tShiftedFft
{
    const tColumn* col;
    tSigFftSpec* spec;
    uint8_t* work;
    const float* in;
    float* spectrum;
    float* back;
    float* sum;
    int length;
};

void RunShiftedFft(void* context)
{
    auto* t = static_cast<tShiftedFft*>(context);
    t->col->fwd(t->in, t->spectrum, t->spec, t->work);
    t->col->inv(t->spectrum, t->back, t->spec, t->work);
    // The product-accumulate of the spectrum with itself, into the input's copy.
    t->col->mulBlocksAdd(t->spectrum, t->spectrum, t->sum, t->length);
}

uintptr_t g_probeFrame;
void ProbeFrame(void*)
{
    g_probeFrame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

} // namespace

// The trampoline the next test relies on moves the stack as it is asked to.
TEST(ShiftedStack, CalleesSeeTheShiftsAskedFor)
{
    ASSERT_TRUE(CallOnShiftedStack(ProbeFrame, nullptr, 0));
    const uintptr_t base = g_probeFrame;
    for (uint32_t shift : LegalStackShifts()) {
        ASSERT_TRUE(CallOnShiftedStack(ProbeFrame, nullptr, shift));
        EXPECT_EQ((32 - shift) % 32, (g_probeFrame - base) % 32) << shift;
    }
    EXPECT_FALSE(CallOnShiftedStack(ProbeFrame, nullptr, 32));
    EXPECT_FALSE(CallOnShiftedStack(ProbeFrame, nullptr, 2));
}

// A host's thread may enter the transforms with any 4-byte aligned stack on i686 (the
// 64-bit ABI keeps 16): the AVX2 transforms, which keep 32-byte values on their stacks,
// and the AVX2 product-accumulate give the same bits from every stack a caller of this
// build can leave. Only the i686 build meets the 4-byte shifts; the 64-bit one runs 0
// and 16.
TEST(SigColumns, Avx2TransformsRunFromAnyCallersStack)
{
    if (!SigColumn(kSigColumnAvx2))
        GTEST_SKIP() << "this processor does not run AVX2 and FMA";
    const tColumn w(kSigColumnAvx2);
    for (int order : {7, 10, 13}) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        const size_t n = size_t(1) << order;
        const std::vector<float> x = Noise(n, 40 + order);
        tFft f(w, order, kSigFftDivInvByN);
        std::vector<float> spectrum(n), back(n), spectrum0(n), back0(n), sum0 = x;
        w.fwd(x.data(), spectrum0.data(), f.spec, f.work);
        w.inv(spectrum0.data(), back0.data(), f.spec, f.work);
        w.mulBlocksAdd(spectrum0.data(), spectrum0.data(), sum0.data(), int(n));
        for (uint32_t shift : LegalStackShifts()) {
            std::vector<float> sum = x;
            tShiftedFft t{&w, f.spec, f.work, x.data(), spectrum.data(), back.data(), sum.data(), int(n)};
            ASSERT_TRUE(CallOnShiftedStack(RunShiftedFft, &t, shift));
            EXPECT_EQ(0, std::memcmp(spectrum.data(), spectrum0.data(), n * sizeof(float))) << shift;
            EXPECT_EQ(0, std::memcmp(back.data(), back0.data(), n * sizeof(float))) << shift;
            EXPECT_EQ(0, std::memcmp(sum.data(), sum0.data(), n * sizeof(float))) << shift;
        }
    }
}

TEST(SigColumns, ColumnsComputeTheSameBits)
{
    const tColumn c(kSigColumnGeneric), s(kSigColumnSse2);
    auto same = [](const std::vector<float>& x, const std::vector<float>& y) {
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
    };
    for (int order = kSigFftMinOrder; order <= 13; ++order) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        const size_t n = size_t(1) << order;
        const std::vector<float> x = Noise(n, 900 + order), y = Noise(n, 950 + order);
        std::vector<float> a(n), b(n);
        c.mulPerm(x.data(), y.data(), a.data(), int(n));
        s.mulPerm(x.data(), y.data(), b.data(), int(n));
        EXPECT_TRUE(same(a, b)) << "MulPerm";
        c.mulPermAdd(x.data(), y.data(), a.data(), int(n));
        s.mulPermAdd(x.data(), y.data(), b.data(), int(n));
        EXPECT_TRUE(same(a, b)) << "MulPermAdd";
    }
    for (int len : {1, 3, 4, 5, 31, 32, 3072}) {
        SCOPED_TRACE(testing::Message() << "length " << len);
        const std::vector<float> x = Noise(size_t(len), 11), y = Noise(size_t(len), 12);
        std::vector<float> a(static_cast<size_t>(len)), b(static_cast<size_t>(len));
        c.mulC(x.data(), 1.37721f, a.data(), len);
        s.mulC(x.data(), 1.37721f, b.data(), len);
        EXPECT_TRUE(same(a, b)) << "MulC";
        c.mul(x.data(), y.data(), a.data(), len);
        s.mul(x.data(), y.data(), b.data(), len);
        EXPECT_TRUE(same(a, b)) << "Mul";
        a = y;
        b = y;
        c.mulI(x.data(), a.data(), len);
        s.mulI(x.data(), b.data(), len);
        EXPECT_TRUE(same(a, b)) << "Mul_I";
        a = y;
        b = y;
        c.addI(x.data(), a.data(), len);
        s.addI(x.data(), b.data(), len);
        EXPECT_TRUE(same(a, b)) << "Add_I";
        a = y;
        b = y;
        c.subI(x.data(), a.data(), len);
        s.subI(x.data(), b.data(), len);
        EXPECT_TRUE(same(a, b)) << "Sub_I";
        a = y;
        b = y;
        c.divCI(3.0f, a.data(), len);
        s.divCI(3.0f, b.data(), len);
        EXPECT_TRUE(same(a, b)) << "DivC_I";
        c.ramp(a.data(), len, 0.1f, 1.0f / 3072);
        s.ramp(b.data(), len, 0.1f, 1.0f / 3072);
        EXPECT_TRUE(same(a, b)) << "ramp";
    }
}

} // namespace
