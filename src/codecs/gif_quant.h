// GIF encoder's colour quantiser (NeuQuant) and k-d nearest-colour search
// Pixels are 4 bytes: red, green, blue, one byte never read.
#pragma once

#include <cstdint>

struct KdNode {
    int32_t c[3];   // red, green, blue, 0 .. 255
    KdNode *left;   // nodes placed before this one on its axis
    KdNode *right;  // nodes placed after it
    int32_t index;  // the palette entry the node stands for
};

// Trains n neurons (2 .. 256) on npix (>= 1) pixels and writes n entries of
// red, green, blue to out, in neuron order.
void quantise_palette(const uint8_t *pixels, int npix, int n, uint8_t *out);

// Builds a k-d tree over count nodes, root on `axis` (0 red, 1 green, 2 blue);
// reorders the nodes' colours and indices inside the run. Null for count 0.
KdNode *kd_build(KdNode *nodes, int count, int axis);

// Approximate nearest search: updates *best and *best_dist (start: null and
// 2147483647); a visit stops once the best squared distance is below 16.
void kd_nearest(const KdNode *node, const int32_t target[3], int axis, const KdNode **best,
                int32_t *best_dist);

// The constants of the quantiser, exposed for tests.
namespace neuquant {
constexpr int PRIMES[4] = {499, 491, 487, 503};
constexpr int MAX_NEURONS = 256;
constexpr int MAX_RAD = 32;
// Sampling step in bytes for a frame of npix pixels.
int sampling_step(int npix);
// Radius weight table for rad (0 .. 32) and alpha; writes rad entries.
void radius_weights(int rad, int alpha, int32_t *weights);
} // namespace neuquant
