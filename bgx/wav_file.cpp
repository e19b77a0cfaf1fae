// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/wav_file.h"

namespace {

// Builds the header of a WAV file as a string of bytes from the sample count and the rate alone,
// so the count must be known when the header is made. The put functions append numbers low byte
// first, whatever the byte order of the machine. wavFileHeader chooses the plain or the RF64 form
// by wavNeedsRf64.
void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(v >> shift & 0xFF);
}
void put64(std::string& out, uint64_t v) {
    for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>(v >> shift & 0xFF);
}

constexpr uint16_t bytesPerSample = 2;
// RF64 writes its 32-bit sizes as this and gives the real ones in its ds64 chunk.
constexpr uint32_t sizeInDs64 = 0xFFFFFFFF;

}  // namespace

bool wavNeedsRf64(uint64_t samples) {
    // The limit lies 65536 bytes below 4 GB, which leaves room for the 36 that plainWavHeader adds
    // to its 32-bit size. At two bytes a sample, 2147450880 samples are the first to need RF64.
    return samples * bytesPerSample >= 0xFFFF0000u;
}

std::string wavFileHeader(uint64_t samples, int rate) {
    return wavNeedsRf64(samples) ? rf64Header(samples, rate) : plainWavHeader(samples, rate);
}

std::string plainWavHeader(uint64_t samples, int rate) {
    const uint64_t dataBytes = samples * bytesPerSample;
    const auto sampleRate = static_cast<uint32_t>(rate);
    std::string h;
    h += "RIFF";
    // The size leaves out its own field and the four letters before it: 44 header bytes less 8 are
    // 36. Ten samples give 20 data bytes and a size of 56.
    put32(h, static_cast<uint32_t>(36 + dataBytes));
    h += "WAVEfmt ";
    put32(h, 16);
    put16(h, 1);  // PCM
    put16(h, 1);  // mono
    put32(h, sampleRate);
    put32(h, sampleRate * bytesPerSample);
    put16(h, bytesPerSample);
    put16(h, 16);
    h += "data";
    put32(h, static_cast<uint32_t>(dataBytes));
    return h;
}

std::string rf64Header(uint64_t samples, int rate) {
    const uint64_t dataBytes = samples * bytesPerSample;
    const auto sampleRate = static_cast<uint32_t>(rate);
    std::string h;
    // 12 bytes up to WAVE, 36 of ds64, 48 of fmt and 8 before the samples; a change to any chunk
    // must change this too.
    constexpr uint64_t headerBytes = 104;
    h += "RF64";
    put32(h, sizeInDs64);
    h += "WAVEds64";
    put32(h, 28);
    put64(h, headerBytes - 8 + dataBytes);
    put64(h, dataBytes);
    put64(h, samples);
    put32(h, 0);  // no table
    // WAVE_FORMAT_EXTENSIBLE, the centre speaker, PCM's subformat.
    h += "fmt ";
    put32(h, 40);
    put16(h, 0xFFFE);
    put16(h, 1);
    put32(h, sampleRate);
    put32(h, sampleRate * bytesPerSample);
    put16(h, bytesPerSample);
    put16(h, 16);
    put16(h, 22);
    put16(h, 16);
    put32(h, 4);
    // The length is given because the zero bytes would otherwise end the string early.
    h += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
    h += "data";
    put32(h, sizeInDs64);
    return h;
}
