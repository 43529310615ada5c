// Writes the sound pad's built-in sounds: short tones of our own, each a 48 kHz 16-bit stereo
// WAV stream (the media back end tells the format from the content, whatever the file name).
// Usage: makesounds <folder> <file>...
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr double kSeconds = 0.8;
constexpr double kPi = 3.14159265358979323846;

void put16(std::vector<unsigned char> &out, uint16_t v)
{
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
}

void put32(std::vector<unsigned char> &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::vector<unsigned char> tone(double hz)
{
    const auto frames = uint32_t(kRate * kSeconds);
    const uint32_t dataBytes = frames * kChannels * 2;
    std::vector<unsigned char> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, kChannels);
    put32(out, kRate);
    put32(out, kRate * kChannels * 2);
    put16(out, kChannels * 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        // a short fade at both ends, no clicks
        const double t = double(i) / kRate;
        const double fade = std::fmin(1.0, std::fmin(t, kSeconds - t) / 0.02);
        const auto v = int16_t(std::lround(std::sin(2 * kPi * hz * t) * 0.5 * fade * 32767));
        for (int c = 0; c < kChannels; ++c)
            put16(out, uint16_t(v));
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    for (int i = 2; i < argc; ++i) {
        const std::string path = std::string(argv[1]) + "/" + argv[i];
        const std::vector<unsigned char> bytes = tone(330.0 + 110.0 * (i - 2));
        FILE *file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::perror(path.c_str());
            return 1;
        }
        std::fclose(file);
    }
    return 0;
}
