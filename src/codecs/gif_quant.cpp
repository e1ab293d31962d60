// NeuQuant colour quantiser and k-d nearest-colour search, with fixed
// constants, prime sampling order, rounding and tie rules. Integer
// arithmetic throughout, so results are exact on every machine.
#include "codecs/gif_quant.h"

#include <climits>
#include <cstdlib>

namespace neuquant {

int sampling_step(int npix)
{
    long long nbytes = 4LL * npix;
    int step = 4;
    for (int p : PRIMES)
        if (npix > p && nbytes % p != 0)
            step = 4 * p;
    return step;
}

void radius_weights(int rad, int alpha, int32_t *weights)
{
    for (int m = 0; m < rad; ++m)
        weights[m] = ((rad * rad - m * m) * 256 / (rad * rad)) * alpha;
}

} // namespace neuquant

namespace {

// The network in structure-of-arrays form, so the competition over all
// neurons runs as straight vector loops. The arrays are padded to a whole
// number of blocks with neurons that can never win (see pad_network).
constexpr int BLOCK = 8;
constexpr int PADDED = neuquant::MAX_NEURONS + BLOCK;

struct Network {
    alignas(32) int32_t r[PADDED];
    alignas(32) int32_t g[PADDED];
    alignas(32) int32_t b[PADDED];
    alignas(32) int32_t freq[PADDED];
    alignas(32) int32_t bias[PADDED];
};

// Padding neurons sit at 2^20 on every axis: their distance (above 3 x 10^6)
// exceeds any real neuron's distance (at most 3 x 4095) and biased distance
// (at most 12285 + 2^19, since bias >> 12 stays within 2^19 in 32 bits),
// and with frequency and bias 0 their updates leave them unchanged.
void pad_network(Network &net, int n)
{
    for (int j = n; j < PADDED; ++j) {
        net.r[j] = net.g[j] = net.b[j] = 1 << 20;
        net.freq[j] = 0;
        net.bias[j] = 0;
    }
}

int radius_to_rad(int radius)
{
    int rad = radius >> 6;
    return rad <= 1 ? 0 : rad;
}

// One competition: distances, biased distances and the frequency and bias
// updates of every neuron, then the first of the smallest of each. The two
// minima are found after the loop; first-of-equal ties match a running scan.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define NEUQUANT_PLAIN_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NEUQUANT_PLAIN_BUILD 1
#endif
// The same integer loop compiled twice: AVX2 where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(NEUQUANT_PLAIN_BUILD)
__attribute__((target_clones("avx2", "default")))
#endif
void compete(Network &net, int blocks, int t0, int t1, int t2, int *winner, int *biased_winner)
{
    int32_t *__restrict r = net.r;
    int32_t *__restrict g = net.g;
    int32_t *__restrict b = net.b;
    int32_t *__restrict freq = net.freq;
    int32_t *__restrict bias = net.bias;
    // Per lane: the smallest distance so far and the first neuron with it.
    int32_t best[BLOCK], best_bias[BLOCK], at[BLOCK], at_bias[BLOCK];
    for (int k = 0; k < BLOCK; ++k) {
        best[k] = best_bias[k] = INT_MAX;
        at[k] = at_bias[k] = 0;
    }
    for (int blk = 0; blk < blocks; ++blk) {
        for (int k = 0; k < BLOCK; ++k) {
            int32_t j = blk * BLOCK + k;
            int32_t dr = r[j] - t0, dg = g[j] - t1, db = b[j] - t2;
            int32_t d = (dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db);
            int32_t bd = d - (bias[j] >> 12);
            bool closer = d < best[k], closer_bias = bd < best_bias[k];
            best[k] = closer ? d : best[k];
            at[k] = closer ? j : at[k];
            best_bias[k] = closer_bias ? bd : best_bias[k];
            at_bias[k] = closer_bias ? j : at_bias[k];
            int32_t f = freq[j];
            bias[j] += (f >> 10) * 1024;
            freq[j] = f - (f >> 10);
        }
    }
    // Across lanes: the smallest value, and of equal values the lowest index,
    // which is what one running scan in neuron order would keep.
    int w = at[0], bw = at_bias[0];
    int32_t m = best[0], mb = best_bias[0];
    for (int k = 1; k < BLOCK; ++k) {
        if (best[k] < m || (best[k] == m && at[k] < w)) {
            m = best[k];
            w = at[k];
        }
        if (best_bias[k] < mb || (best_bias[k] == mb && at_bias[k] < bw)) {
            mb = best_bias[k];
            bw = at_bias[k];
        }
    }
    *winner = w;
    *biased_winner = bw;
}

inline int32_t move_toward(int32_t x, int32_t t, int32_t factor, int32_t scale)
{
    return x - (x - t) * factor / scale;
}

} // namespace

void quantise_palette(const uint8_t *pixels, int npix, int n, uint8_t *out)
{
    if (npix < 1 || n < 1 || n > neuquant::MAX_NEURONS)
        return;
    Network net;
    const long long nbytes = 4LL * npix;
    for (int j = 0; j < n; ++j) {
        int32_t v = (j * 4096) / n;
        net.r[j] = net.g[j] = net.b[j] = v;
        net.freq[j] = 65536 / n;
        net.bias[j] = 0;
    }
    pad_network(net, n);
    const int blocks = (n + BLOCK - 1) / BLOCK;
    const long long step = neuquant::sampling_step(npix);
    int delta = npix / 100;
    if (delta == 0)
        delta = 1;

    int32_t alpha = 1024;
    int32_t radius = (n >> 3) * 64;
    int rad = radius_to_rad(radius);
    int32_t weights[neuquant::MAX_RAD];
    neuquant::radius_weights(rad, 1024, weights);

    long long pos = 0;
    int until_decay = delta;
    for (int i = 0; i < npix; ++i) {
        const uint8_t *p = pixels + pos;
        int t0 = p[0] * 16, t1 = p[1] * 16, t2 = p[2] * 16;
        int winner, b;
        compete(net, blocks, t0, t1, t2, &winner, &b);
        net.freq[winner] += 64;
        net.bias[winner] -= 65536;

        net.r[b] = move_toward(net.r[b], t0, alpha, 1024);
        net.g[b] = move_toward(net.g[b], t1, alpha, 1024);
        net.b[b] = move_toward(net.b[b], t2, alpha, 1024);
        for (int m = 1; m < rad; ++m) {
            int32_t w = weights[m];
            int hi = b + m, lo = b - m;
            if (hi < n) {
                net.r[hi] = move_toward(net.r[hi], t0, w, 262144);
                net.g[hi] = move_toward(net.g[hi], t1, w, 262144);
                net.b[hi] = move_toward(net.b[hi], t2, w, 262144);
            }
            if (lo >= 0) {
                net.r[lo] = move_toward(net.r[lo], t0, w, 262144);
                net.g[lo] = move_toward(net.g[lo], t1, w, 262144);
                net.b[lo] = move_toward(net.b[lo], t2, w, 262144);
            }
        }

        pos += step;
        if (pos >= nbytes)
            pos -= nbytes;
        if (--until_decay == 0) {
            until_decay = delta;
            alpha -= alpha / 30;
            radius -= radius / 30;
            rad = radius_to_rad(radius);
            neuquant::radius_weights(rad, alpha, weights);
        }
    }
    for (int j = 0; j < n; ++j) {
        out[3 * j] = static_cast<uint8_t>(net.r[j] >> 4);
        out[3 * j + 1] = static_cast<uint8_t>(net.g[j] >> 4);
        out[3 * j + 2] = static_cast<uint8_t>(net.b[j] >> 4);
    }
}

namespace {

inline void swap_node_colour(KdNode &a, KdNode &b)
{
    if (&a == &b)
        return;
    for (int k = 0; k < 3; ++k) {
        int32_t t = a.c[k];
        a.c[k] = b.c[k];
        b.c[k] = t;
    }
    int32_t t = a.index;
    a.index = b.index;
    b.index = t;
}

} // namespace

KdNode *kd_build(KdNode *nodes, int count, int axis)
{
    if (count <= 0)
        return nullptr;
    if (count == 1) {
        nodes[0].left = nodes[0].right = nullptr;
        return &nodes[0];
    }
    const int mid = count / 2;
    int lo = 0, hi = count - 1;
    for (;;) {
        int32_t pivot = nodes[mid].c[axis];
        swap_node_colour(nodes[mid], nodes[hi]);
        int slot = lo;
        for (int i = lo; i <= hi; ++i) {
            if (nodes[i].c[axis] < pivot) {
                swap_node_colour(nodes[i], nodes[slot]);
                ++slot;
            }
        }
        swap_node_colour(nodes[slot], nodes[hi]);
        if (nodes[slot].c[axis] == nodes[mid].c[axis])
            break;
        if (mid < slot)
            hi = slot - 1;
        else
            lo = slot;
    }
    int next_axis = axis == 2 ? 0 : axis + 1;
    KdNode *root = &nodes[mid];
    root->left = kd_build(nodes, mid, next_axis);
    root->right = kd_build(nodes + mid + 1, count - mid - 1, next_axis);
    return root;
}

void kd_nearest(const KdNode *node, const int32_t target[3], int axis, const KdNode **best,
                int32_t *best_dist)
{
    while (node) {
        int32_t dr = node->c[0] - target[0];
        int32_t dg = node->c[1] - target[1];
        int32_t db = node->c[2] - target[2];
        int32_t d = dr * dr + dg * dg + db * db;
        if (!*best || d < *best_dist) {
            *best = node;
            *best_dist = d;
        }
        if (*best_dist < 16)
            return;
        int32_t dx = node->c[axis] - target[axis];
        int next_axis = axis == 2 ? 0 : axis + 1;
        kd_nearest(dx > 0 ? node->left : node->right, target, next_axis, best, best_dist);
        if (dx * dx >= *best_dist)
            return;
        node = dx > 0 ? node->right : node->left;
        axis = next_axis;
    }
}
