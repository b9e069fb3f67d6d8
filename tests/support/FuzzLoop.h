// A short, repeatable hostile-input run for a parser that takes bytes from
// outside: seed inputs are mutated with a fixed seed (bit flips, set bytes,
// boundary values in 8/16/32-bit fields, inserted and removed runs, splices of
// two seeds), and every mutant is handed to the parser. The run is the same on
// every machine, so a crash it finds is found again by the same command; the
// parser's own answer is not judged here, only that it returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace jovfuzz {

using Bytes = std::vector<uint8_t>;

// xorshift64*: small, fast and the same everywhere.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_s(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t Next()
    {
        m_s ^= m_s >> 12;
        m_s ^= m_s << 25;
        m_s ^= m_s >> 27;
        return m_s * 0x2545F4914F6CDD1Dull;
    }
    size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }

private:
    uint64_t m_s;
};

inline void MutateOnce(Bytes &b, const std::vector<Bytes> &seeds, Rng &rng, size_t maxSize)
{
    static const uint32_t kBoundaries[] = {0u,          1u,          0x7Fu,      0x80u,
                                           0xFFu,       0x100u,      0x7FFFu,    0x8000u,
                                           0xFFFFu,     0x10000u,    0x7FFFFFFFu, 0x80000000u,
                                           0xFFFFFFFEu, 0xFFFFFFFFu};
    switch (rng.Below(7)) {
    case 0: // flip a bit
        if (!b.empty())
            b[rng.Below(b.size())] ^= static_cast<uint8_t>(1u << rng.Below(8));
        break;
    case 1: // set a byte
        if (!b.empty())
            b[rng.Below(b.size())] = static_cast<uint8_t>(rng.Next());
        break;
    case 2: { // a boundary value in a little- or big-endian field
        if (b.size() < 4)
            break;
        const uint32_t v = kBoundaries[rng.Below(sizeof(kBoundaries) / sizeof(kBoundaries[0]))];
        const size_t width = size_t(1) << rng.Below(3); // 1, 2 or 4 bytes
        const size_t at = rng.Below(b.size() - width + 1);
        const bool big = rng.Below(2) != 0;
        for (size_t i = 0; i < width; ++i) {
            const size_t shift = 8 * (big ? width - 1 - i : i);
            b[at + i] = static_cast<uint8_t>(v >> shift);
        }
        break;
    }
    case 3: { // insert a run of one value
        const size_t n = 1 + rng.Below(64);
        if (b.size() + n > maxSize)
            break;
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng.Below(b.size() + 1)), n,
                 static_cast<uint8_t>(rng.Next()));
        break;
    }
    case 4: { // remove a run
        if (b.empty())
            break;
        const size_t at = rng.Below(b.size());
        const size_t n = 1 + rng.Below(b.size() - at);
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                b.begin() + static_cast<std::ptrdiff_t>(at + (n > 64 ? 64 : n)));
        break;
    }
    case 5: { // duplicate a run in place (repeated chunks, segments, objects)
        if (b.empty())
            break;
        const size_t at = rng.Below(b.size());
        size_t n = 1 + rng.Below(b.size() - at);
        if (n > 256)
            n = 256;
        if (b.size() + n > maxSize)
            break;
        Bytes run(b.begin() + static_cast<std::ptrdiff_t>(at),
                  b.begin() + static_cast<std::ptrdiff_t>(at + n));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng.Below(b.size() + 1)), run.begin(),
                 run.end());
        break;
    }
    default: { // splice: the tail of another seed after a cut of this one
        const Bytes &other = seeds[rng.Below(seeds.size())];
        if (other.empty())
            break;
        const size_t cut = rng.Below(b.size() + 1);
        const size_t from = rng.Below(other.size());
        b.resize(cut);
        b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        if (b.size() > maxSize)
            b.resize(maxSize);
        break;
    }
    }
}

// Runs `parse` on each seed, then on `iterations` mutants (one to four
// mutations each, of a seed or of an earlier mutant). Answers how many inputs
// were parsed.
inline size_t Run(const std::vector<Bytes> &seeds, size_t iterations, uint64_t seed,
                  const std::function<void(const uint8_t *, size_t)> &parse,
                  size_t maxSize = 1 << 20)
{
    size_t parsed = 0;
    for (const Bytes &s : seeds) {
        parse(s.data(), s.size());
        ++parsed;
    }
    if (seeds.empty())
        return parsed;
    Rng rng(seed);
    Bytes current;
    for (size_t i = 0; i < iterations; ++i) {
        if (i % 8 == 0 || current.empty())
            current = seeds[rng.Below(seeds.size())];
        const size_t n = 1 + rng.Below(4);
        for (size_t k = 0; k < n; ++k)
            MutateOnce(current, seeds, rng, maxSize);
        // The parser gets a copy exactly as long as the input, so a parser
        // that keeps or changes its input does not change the next mutant.
        Bytes input(current);
        parse(input.data(), input.size());
        ++parsed;
    }
    return parsed;
}

} // namespace jovfuzz
