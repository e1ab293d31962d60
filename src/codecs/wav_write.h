// WAV writer: an uncompressed PCM RIFF WAVE file from a sample's format and
// values, written through a byte sink so that it needs no graphics library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A sample as the sound library keeps it: 8-bit values unsigned, wider values
// as unsigned 16-bit words in host order (0x8000 is silence), channels
// interleaved left, right.
struct WavSample {
    int bits;             // 8 or 16
    int stereo;           // nonzero: two values per frame
    int freq;             // frames per second
    uint64_t len;         // frames
    const void *data;     // len x channels values
};

// Receives the file's bytes in order; returns 0 when they were all written.
typedef int (*WavSink)(void *user, const void *bytes, size_t count);

// Bytes of the data chunk as the header states them (len x block); 0 and the
// size in *size when the sample has 8 or 16 bits and the chunk fits the
// format's 32-bit sizes, else nonzero.
int wav_data_size(const WavSample *sample, uint32_t *size);

// Writes the whole file; every write is attempted even after one fails.
// 0 when every write succeeded; nonzero when a write failed, or when the
// sample has another bit count or is too large for the format (then nothing
// is written).
int wav_write(const WavSample *sample, WavSink sink, void *user);

// wav_write into an open binary file.
int wav_write_file(const WavSample *sample, FILE *file);
