// NeuQuant and the k-d nearest-colour search: constant tables,
// the sampling order, a literal reference of the training loop, and the
// k-d search against brute force on random palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "codecs/gif_quant.h"

namespace {

// The algorithm written out step by step, one running scan per sample.
std::vector<uint8_t> reference_neuquant(const std::vector<uint8_t> &px, int npix, int n)
{
    // Each neuron has three components in net, held at 16 times the byte value. freq and bias are
    // fixed point with 65536 standing for 1.
    std::vector<int> net(3 * n), freq(n), bias(n);
    int nbytes = 4 * npix;
    for (int j = 0; j < n; ++j) {
        // Neurons start evenly spaced along the grey diagonal: with n = 256, neuron 128 starts at
        // 2048, which is byte value 128.
        net[3 * j] = net[3 * j + 1] = net[3 * j + 2] = (j * 4096) / n;
        freq[j] = 65536 / n;
        bias[j] = 0;
    }
    int step = 4;
    // The last match overwrites earlier ones, so 503 is preferred, then 487, 491 and 499. A prime
    // that does not divide the pixel count makes the walk visit each pixel once before repeating.
    // For 1006 = 2 * 503 pixels, 503 drops out and 487 gives a step of 1948.
    for (int p : {499, 491, 487, 503})
        if (npix > p && nbytes % p != 0)
            step = 4 * p;
    int delta = npix / 100;
    // Below 100 pixels the division gives 0, and the i % delta test below would divide by zero.
    if (delta == 0)
        delta = 1;
    int alpha = 1024;
    // The radius is kept in 64ths so it can shrink gradually. n = 256 gives rad 32, n = 16 gives
    // rad 2, and n = 8 gives 1, which counts as 0: no neighbours move.
    int radius = (n >> 3) * 64;
    int rad = radius >> 6;
    if (rad <= 1)
        rad = 0;
    // 32 entries are enough because rad is at most 32, reached at n = 256.
    int w[32] = {};
    // Weights fall off with the square of the distance from the winner. The integer division
    // happens before the multiplication by alpha, and that order affects the rounding.
    for (int m = 0; m < rad; ++m)
        w[m] = ((rad * rad - m * m) * 256 / (rad * rad)) * 1024;
    int pos = 0;
    for (int i = 1; i <= npix; ++i) {
        int t[3] = {px[pos] * 16, px[pos + 1] * 16, px[pos + 2] * 16};
        // Two contests run in one scan: winner is the nearest neuron, bw the nearest after bias.
        // Strict comparisons let the lowest index keep a tie.
        int best = INT_MAX, bestbias = INT_MAX, winner = -1, bw = -1;
        for (int j = 0; j < n; ++j) {
            int dist = std::abs(net[3 * j] - t[0]) + std::abs(net[3 * j + 1] - t[1]) + std::abs(net[3 * j + 2] - t[2]);
            if (dist < best) {
                best = dist;
                winner = j;
            }
            int biasdist = dist - (bias[j] >> 12);
            if (biasdist < bestbias) {
                bestbias = biasdist;
                bw = j;
            }
            // Runs after this neuron's bias has been used, so it only affects later samples. Both
            // updates take the old frequency. While freq is below 1024 the shift gives 0 and
            // nothing changes, as at the start with n = 256, where freq is 256.
            int f = freq[j];
            bias[j] += (f >> 10) * 1024;
            freq[j] = f - (f >> 10);
        }
        // The charge goes to the unbiased winner, not to bw. Losing 65536 of bias adds 16 to its
        // later biased distances, one byte level in net's scale, so neurons that win often give
        // way to others.
        freq[winner] += 64;
        bias[winner] -= 65536;
        // Division truncates toward zero where a right shift would round down: a difference of -1
        // at alpha 990 moves nothing. At the initial alpha of 1024 the neuron lands exactly on the
        // sample.
        for (int k = 0; k < 3; ++k)
            net[3 * bw + k] -= (net[3 * bw + k] - t[k]) * alpha / 1024;
        // Starts at 1 because bw has already moved. Neighbours beyond either end of the network
        // are skipped, not wrapped. 262144 is 256 * 1024, the scale of the weights.
        for (int m = 1; m < rad; ++m) {
            for (int j : {bw + m, bw - m}) {
                if (j < 0 || j >= n)
                    continue;
                for (int k = 0; k < 3; ++k)
                    net[3 * j + k] -= (net[3 * j + k] - t[k]) * w[m] / 262144;
            }
        }
        pos += step;
        // One subtraction is enough, since the step never exceeds nbytes: a prime is used only
        // when npix is larger than it.
        if (pos >= nbytes)
            pos -= nbytes;
        // Alpha and radius shrink by about a thirtieth after each delta samples. Alpha goes from
        // 1024 to 990; with 16 colours radius goes from 128 to 124, so rad becomes 0 and
        // neighbours stop moving after the first round.
        if (i % delta == 0) {
            alpha -= alpha / 30;
            radius -= radius / 30;
            rad = radius >> 6;
            if (rad <= 1)
                rad = 0;
            for (int m = 0; m < rad; ++m)
                w[m] = ((rad * rad - m * m) * 256 / (rad * rad)) * alpha;
        }
    }
    std::vector<uint8_t> out(3 * n);
    for (int j = 0; j < 3 * n; ++j)
        out[j] = static_cast<uint8_t>(net[j] >> 4);
    return out;
}

// The same seed gives the same pixels. Fewer levels make repeated values likely: 6 levels give
// multiples of 51 from 0 to 255. The max keeps a single level from dividing by zero.
std::vector<uint8_t> random_pixels(int npix, unsigned seed, int levels = 256)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(4 * static_cast<size_t>(npix));
    for (auto &b : px)
        b = static_cast<uint8_t>((rng() % levels) * (255 / std::max(1, levels - 1)));
    return px;
}

} // namespace

TEST(NeuQuant, SamplingStep)
{
    EXPECT_EQ(neuquant::sampling_step(1), 4);
    // A prime qualifies only when the pixel count is strictly greater, so 487 pixels still step
    // one pixel at a time.
    EXPECT_EQ(neuquant::sampling_step(487), 4);
    EXPECT_EQ(neuquant::sampling_step(488), 4 * 487);
    EXPECT_EQ(neuquant::sampling_step(1000), 2012);
    // 1006 is 2 * 503, so the choice falls to 487.
    EXPECT_EQ(neuquant::sampling_step(1006), 1948);
    EXPECT_EQ(neuquant::sampling_step(320 * 200), 2012);
    // Pixel counts that some primes divide: those primes do not qualify.
    EXPECT_EQ(neuquant::sampling_step(503 * 4), 4 * 487);
    EXPECT_EQ(neuquant::sampling_step(503 * 487), 4 * 491);
}

TEST(NeuQuant, RadiusWeights)
{
    int32_t w[32];
    neuquant::radius_weights(2, 1024, w);
    EXPECT_EQ(w[0], 262144);
    EXPECT_EQ(w[1], 196608); // three quarters of the way
    neuquant::radius_weights(32, 1024, w);
    EXPECT_EQ(w[0], 256 * 1024);
    EXPECT_EQ(w[1], ((1024 - 1) * 256 / 1024) * 1024);
    // 63 * 256 / 1024 is 15.75, cut to 15 before alpha is applied.
    EXPECT_EQ(w[31], ((1024 - 961) * 256 / 1024) * 1024);
    neuquant::radius_weights(5, 990, w);
    // 16 * 256 / 25 is cut to 163 and only then multiplied by 990; multiplying first would give a
    // larger weight.
    EXPECT_EQ(w[3], ((25 - 9) * 256 / 25) * 990);
}

TEST(NeuQuant, SmallPaletteOnlyBiasedWinnerMoves)
{
    // n = 8: rad 0 (radius 64): one white sample moves only neuron 7.
    std::vector<uint8_t> px = {255, 255, 255, 0};
    uint8_t out[3 * 8];
    quantise_palette(px.data(), 1, 8, out);
    // Neurons 0 to 6 must still hold their starting greys, 32 apart.
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(out[3 * j], (j * 4096 / 8) >> 4) << j;
    EXPECT_EQ(out[21], 255);
}

TEST(NeuQuant, SixteenColoursFirstSample)
{
    std::vector<uint8_t> px = {255, 255, 255, 0};
    uint8_t out[3 * 16];
    quantise_palette(px.data(), 1, 16, out);
    EXPECT_EQ(out[3 * 15], 255);                       // the winner lands on the target
    // Neuron 14 starts at 14 * 256 = 3584 and the target is 255 * 16 = 4080. Three quarters of the
    // gap of 496 is 372, so the byte is 3956 >> 4 = 247.
    EXPECT_EQ(out[3 * 14], (3584 + 372) >> 4);         // its neighbour three quarters of the way
    EXPECT_EQ(out[3 * 13], (13 * 256) >> 4);           // rad 2: nothing further moves
    EXPECT_EQ(out[0], 0);
}

TEST(NeuQuant, TwoFiftySixStartsGrey)
{
    // One sample far from every neuron but neuron 128's neighbourhood.
    std::vector<uint8_t> px = {128, 128, 128, 0};
    uint8_t out[3 * 256];
    quantise_palette(px.data(), 1, 256, out);
    // With rad 32 the update reaches 31 neurons each way, 97 to 159, so all of these lie outside
    // it and keep their starting grey.
    for (int j : {0, 50, 95, 161, 200, 255}) {
        EXPECT_EQ(out[3 * j], j) << j;
        EXPECT_EQ(out[3 * j + 1], j);
        EXPECT_EQ(out[3 * j + 2], j);
    }
}

TEST(NeuQuant, MatchesLiteralReference)
{
    // The sizes straddle the places where behaviour changes: delta goes from 1 to 2 at 200, the
    // step changes at 488, and 1006 is a multiple of 503. Among the colours, 15 and 16 lie either
    // side of the point where neighbours begin to move.
    const int sizes[] = {1, 2, 10, 199, 200, 487, 488, 1000, 1006, 4000, 6007};
    const int colours[] = {2, 3, 7, 15, 16, 17, 64, 100, 255, 256};
    unsigned seed = 1;
    for (int npix : sizes) {
        for (int n : colours) {
            ++seed;
            // Every third seed uses coarse pixels, whose repeated values make equal distances more
            // likely and so test the tie rules.
            auto px = random_pixels(npix, seed, (seed % 3) ? 256 : 6);
            std::vector<uint8_t> got(3 * n);
            quantise_palette(px.data(), npix, n, got.data());
            EXPECT_EQ(got, reference_neuquant(px, npix, n)) << "npix " << npix << " n " << n;
        }
    }
}

TEST(NeuQuant, FourthByteNeverRead)
{
    auto px = random_pixels(3000, 99);
    auto other = px;
    for (size_t i = 3; i < other.size(); i += 4)
        other[i] = static_cast<uint8_t>(~other[i]);
    std::vector<uint8_t> a(3 * 256), b(3 * 256);
    quantise_palette(px.data(), 3000, 256, a.data());
    quantise_palette(other.data(), 3000, 256, b.data());
    EXPECT_EQ(a, b);
}

namespace {

int32_t sq(const KdNode &n, const int32_t t[3])
{
    int32_t d = 0;
    for (int k = 0; k < 3; ++k)
        d += (n.c[k] - t[k]) * (n.c[k] - t[k]);
    return d;
}

// Gathers the subtree under node into all and checks that everything to its left is strictly
// smaller on axis, and everything to its right strictly greater. The axis must start as it did in
// kd_build and advances by one per level. Repeated components would fail, so use it only on
// palettes without them.
void check_partition(const KdNode *node, int axis, std::vector<const KdNode *> &all)
{
    if (!node)
        return;
    all.push_back(node);
    std::vector<const KdNode *> left, right;
    check_partition(node->left, (axis + 1) % 3, left);
    check_partition(node->right, (axis + 1) % 3, right);
    for (const KdNode *l : left)
        EXPECT_LT(l->c[axis], node->c[axis]);
    for (const KdNode *r : right)
        EXPECT_GT(r->c[axis], node->c[axis]);
    all.insert(all.end(), left.begin(), left.end());
    all.insert(all.end(), right.begin(), right.end());
}

} // namespace

TEST(KdTree, EmptyAndSingle)
{
    // The child pointers start as junk on purpose: building a single node has to clear both.
    KdNode one{{1, 2, 3}, reinterpret_cast<KdNode *>(1), reinterpret_cast<KdNode *>(1), 7};
    EXPECT_EQ(kd_build(&one, 0, 0), nullptr);
    EXPECT_EQ(kd_build(&one, 1, 0), &one);
    EXPECT_EQ(one.left, nullptr);
    EXPECT_EQ(one.right, nullptr);
    int32_t t[3] = {1, 2, 3};
    const KdNode *best = nullptr;
    int32_t d = 2147483647;
    // Searching an empty tree must leave best and the distance as the caller set them.
    kd_nearest(nullptr, t, 0, &best, &d);
    EXPECT_EQ(best, nullptr);
    EXPECT_EQ(d, 2147483647);
}

TEST(KdTree, EqualComponentsOnePass)
{
    // Four nodes with the same red: one pass, the middle position is the
    // root, and it holds the node that was last.
    KdNode nodes[4];
    for (int i = 0; i < 4; ++i)
        nodes[i] = KdNode{{50, 10 * i, 200 - i}, nullptr, nullptr, i};
    KdNode *root = kd_build(nodes, 4, 0);
    // Building moves node contents within the array, so a node's address no longer tells its
    // palette entry; only the index field does.
    EXPECT_EQ(root, &nodes[2]);
    EXPECT_EQ(root->index, 3);
}

TEST(KdTree, DistinctComponentsPartitionExactly)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 50; ++trial) {
        int n = 1 + static_cast<int>(rng() % 256);
        std::vector<int> perm[3];
        // A separate shuffle of 0 to 255 per axis means no component repeats on any axis, which
        // the strict comparisons in check_partition rely on.
        for (auto &p : perm) {
            p.resize(256);
            for (int i = 0; i < 256; ++i)
                p[i] = i;
            std::shuffle(p.begin(), p.end(), rng);
        }
        std::vector<KdNode> nodes(n);
        for (int i = 0; i < n; ++i)
            nodes[i] = KdNode{{perm[0][i], perm[1][i], perm[2][i]}, nullptr, nullptr, i};
        KdNode *root = kd_build(nodes.data(), n, 0);
        std::vector<const KdNode *> all;
        check_partition(root, 0, all);
        EXPECT_EQ(static_cast<int>(all.size()), n);
        // Every index is still there once.
        std::vector<int> seen(n, 0);
        for (const KdNode &node : nodes)
            ++seen[node.index];
        for (int s : seen)
            EXPECT_EQ(s, 1);
    }
}

TEST(KdTree, NearestAgainstBruteForce)
{
    std::mt19937 rng(11);
    int exact_checks = 0;
    for (int trial = 0; trial < 200; ++trial) {
        bool distinct = trial % 2 == 0;
        int n = 2 + static_cast<int>(rng() % 255);
        std::vector<int> perm[3];
        for (auto &p : perm) {
            p.resize(256);
            for (int i = 0; i < 256; ++i)
                p[i] = distinct ? i : static_cast<int>(rng() % 256);
            if (distinct)
                std::shuffle(p.begin(), p.end(), rng);
        }
        std::vector<KdNode> nodes(n);
        for (int i = 0; i < n; ++i)
            nodes[i] = KdNode{{perm[0][i], perm[1][i], perm[2][i]}, nullptr, nullptr, i};
        // kd_build reorders nodes, so the brute-force scan and the index check need a copy in the
        // original order.
        std::vector<KdNode> original = nodes;
        KdNode *root = kd_build(nodes.data(), n, 0);
        for (int q = 0; q < 200; ++q) {
            int32_t t[3] = {static_cast<int32_t>(rng() % 256), static_cast<int32_t>(rng() % 256),
                            static_cast<int32_t>(rng() % 256)};
            if (q % 10 == 0) { // a palette colour itself
                const KdNode &o = original[rng() % n];
                t[0] = o.c[0];
                t[1] = o.c[1];
                t[2] = o.c[2];
            }
            int32_t brute = INT_MAX;
            for (const KdNode &o : original)
                brute = std::min(brute, sq(o, t));
            const KdNode *best = nullptr;
            int32_t d = 2147483647;
            kd_nearest(root, t, 0, &best, &d);
            ASSERT_NE(best, nullptr);
            // The reported distance must belong to the reported node, whichever node the search
            // settled on.
            EXPECT_EQ(d, sq(*best, t));
            EXPECT_GE(d, brute);
            // Confirms that index still points at the original entry after the nodes were moved
            // about.
            EXPECT_EQ(original[best->index].c[0], best->c[0]);
            if (distinct) {
                // With a clean partition the search is exact but for the
                // early stop below 16.
                if (brute >= 16)
                    EXPECT_EQ(d, brute);
                else
                    EXPECT_LT(d, 16);
                ++exact_checks;
            }
            // With repeated components a node greater than the root on its
            // axis can stay on the root's left, so the search
            // may miss even an exact match; only d >= brute holds then.
        }
    }
    // Half of the 200 trials use distinct components with 200 queries each, so 20000 are expected;
    // the bound catches a change that quietly skips the exact branch.
    EXPECT_GT(exact_checks, 10000);
}

TEST(KdTree, FirstOfEqualDistanceStays)
{
    // Two nodes at equal distance: the one visited first (the root) stays.
    KdNode nodes[3] = {{{0, 0, 0}, nullptr, nullptr, 0}, {{10, 0, 0}, nullptr, nullptr, 1}, {{20, 0, 0}, nullptr, nullptr, 2}};
    KdNode *root = kd_build(nodes, 3, 0);
    ASSERT_EQ(root->c[0], 10);
    // 15 lies between 10 and 20, at squared distance 25 from both. That is above the early-stop
    // limit of 16, so the tie itself is tested.
    int32_t t[3] = {15, 0, 0};
    const KdNode *best = nullptr;
    int32_t d = 2147483647;
    kd_nearest(root, t, 0, &best, &d);
    EXPECT_EQ(best, root);
    EXPECT_EQ(d, 25);
}

TEST(KdTree, ExactMatchEndsAtOnce)
{
    KdNode nodes[3] = {{{0, 0, 0}, nullptr, nullptr, 0}, {{100, 0, 0}, nullptr, nullptr, 1}, {{101, 0, 0}, nullptr, nullptr, 2}};
    KdNode *root = kd_build(nodes, 3, 0);
    // The query copies the root, so its distance is 0, and the close neighbour at squared distance
    // 1 must not replace it.
    int32_t t[3] = {root->c[0], root->c[1], root->c[2]};
    const KdNode *best = nullptr;
    int32_t d = 2147483647;
    kd_nearest(root, t, 0, &best, &d);
    EXPECT_EQ(best, root);
    EXPECT_EQ(d, 0);
}
