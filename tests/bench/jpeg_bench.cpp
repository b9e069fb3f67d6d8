// The MJPEG codec's speed on one frame (by hand, not a test): decodes a JPEG
// file made elsewhere (ffmpeg, a camera) into BGR 24-bit, encodes that
// picture again as the writer does, and prints CPU milliseconds per frame,
// median and spread over several rounds. Buffers are touched before anything
// is timed, and the outputs alternate between two buffers. Builds as a
// Windows program beside the others and natively (tests/bench/jpeg_compare.sh
// builds it with the codec's sources on Linux and sets it beside ffmpeg).
//
//   jpeg_bench FRAME.jpg [rounds] [frames-per-round] [--write DIR]
//       --write: DIR/decoded.bgr (the decoded picture, top-down) and
//       DIR/encoded.jpg (that picture encoded again) for comparing.
//   jpeg_bench --diff WIDTH HEIGHT A.bgr B.bgr
//       largest and mean difference per channel of two BGR pictures.
//   jpeg_bench --yuv420 WIDTH HEIGHT IN.yuv OUT.bgr
//       planar 4:2:0 full-range YCbCr to BGR, in double precision with the
//       chroma repeated, as the decoder converts: a reference from another
//       decoder's planes.
#include <windows.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#ifndef _WIN32
#include <time.h>
#endif
#include "platform/asfstream/JpegDecoder.h"
#include "platform/wmwriter/JpegEncoder.h"

namespace {

double ThreadCpuSeconds()
{
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME &t) {
        return ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
#endif
}

bool ReadFile(const char *path, std::vector<BYTE> *bytes)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    bytes->clear();
    BYTE chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    fclose(f);
    return true;
}

bool WriteFile(const std::string &path, const BYTE *bytes, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

struct Spread {
    double median, low, high;
};

Spread Summary(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// CPU milliseconds per frame of `frames` calls of work, round by round.
template <typename Work> Spread Time(int rounds, int frames, Work work)
{
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < frames; ++i)
            work(i);
        ms.push_back((ThreadCpuSeconds() - start) * 1000.0 / frames);
    }
    return Summary(ms);
}

int Diff(int width, int height, const char *a, const char *b)
{
    std::vector<BYTE> x, y;
    const size_t n = static_cast<size_t>(width) * height * 3;
    if (!ReadFile(a, &x) || !ReadFile(b, &y) || x.size() < n || y.size() < n) {
        fprintf(stderr, "cannot read two %dx%d BGR pictures\n", width, height);
        return 1;
    }
    int most[3] = {};
    double sum[3] = {}, squares = 0;
    size_t over2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = std::abs(x[i] - y[i]);
        most[i % 3] = std::max(most[i % 3], d);
        sum[i % 3] += d;
        squares += static_cast<double>(d) * d;
        over2 += d > 2;
    }
    const double pixels = static_cast<double>(width) * height;
    const double psnr = squares ? 10 * std::log10(255.0 * 255.0 / (squares / n)) : 99.0;
    printf(
        "largest difference B %d G %d R %d, mean B %.3f G %.3f R %.3f, %.4f%% of samples differ by more than "
        "2, PSNR %.1f dB\n",
        most[0], most[1], most[2], sum[0] / pixels, sum[1] / pixels, sum[2] / pixels, 100.0 * over2 / n,
        psnr);
    return 0;
}

int Yuv420(int width, int height, const char *in, const char *out)
{
    std::vector<BYTE> yuv;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const size_t lumaSize = static_cast<size_t>(width) * height, chromaSize = static_cast<size_t>(cw) * ch;
    if (!ReadFile(in, &yuv) || yuv.size() < lumaSize + 2 * chromaSize) {
        fprintf(stderr, "cannot read a %dx%d 4:2:0 picture\n", width, height);
        return 1;
    }
    std::vector<BYTE> bgr(lumaSize * 3);
    const auto clamp = [](double v) {
        return static_cast<BYTE>(std::min(255.0, std::max(0.0, std::floor(v + 0.5))));
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double l = yuv[static_cast<size_t>(y) * width + x];
            const size_t c = static_cast<size_t>(y / 2) * cw + x / 2;
            const double cb = yuv[lumaSize + c] - 128.0, cr = yuv[lumaSize + chromaSize + c] - 128.0;
            BYTE *p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = clamp(l + 1.772 * cb);
            p[1] = clamp(l - 0.344136 * cb - 0.714136 * cr);
            p[2] = clamp(l + 1.402 * cr);
        }
    return WriteFile(out, bgr.data(), bgr.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && !strcmp(argv[1], "--diff"))
        return Diff(atoi(argv[2]), atoi(argv[3]), argv[4], argv[5]);
    if (argc == 6 && !strcmp(argv[1], "--yuv420"))
        return Yuv420(atoi(argv[2]), atoi(argv[3]), argv[4], argv[5]);
    if (argc < 2) {
        fprintf(stderr, "usage: jpeg_bench FRAME.jpg [rounds] [frames-per-round] [--write DIR]\n");
        return 2;
    }
    std::string writeTo;
    std::vector<const char *> args;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--write") && i + 1 < argc)
            writeTo = argv[++i];
        else
            args.push_back(argv[i]);
    }
    const int rounds = args.size() > 1 ? std::max(1, atoi(args[1])) : 7;
    const int frames = args.size() > 2 ? std::max(1, atoi(args[2])) : 100;
    std::vector<BYTE> jpeg;
    int width = 0, height = 0;
    if (!ReadFile(args[0], &jpeg) ||
        FAILED(CJpegDecoder::ReadSize(jpeg.data(), jpeg.size(), &width, &height))) {
        fprintf(stderr, "%s: not a JPEG frame\n", args[0]);
        return 1;
    }
    const LONG stride = width * 3;
    const size_t bytes = static_cast<size_t>(stride) * height;
    std::vector<BYTE> pictures[2] = {std::vector<BYTE>(bytes, 1), std::vector<BYTE>(bytes, 1)};
    std::vector<BYTE> encoded[2];
    CJpegDecoder decoder;
    CJpegEncoder encoder;
    // Every buffer touched, both ways, before any timing.
    for (int i = 0; i < 4; ++i) {
        if (decoder.Decode(jpeg.data(), jpeg.size(), pictures[i & 1].data(), stride, width, height) != S_OK) {
            fprintf(stderr, "%s: the decoder refuses it\n", args[0]);
            return 1;
        }
        encoder.Encode(pictures[i & 1].data(), stride, width, height, 3, &encoded[i & 1]);
    }
    if (!writeTo.empty() && (!WriteFile(writeTo + "/decoded.bgr", pictures[0].data(), bytes) ||
                             !WriteFile(writeTo + "/encoded.jpg", encoded[0].data(), encoded[0].size()))) {
        fprintf(stderr, "cannot write into %s\n", writeTo.c_str());
        return 1;
    }
    // BGRx, as the writer gets camera frames.
    std::vector<BYTE> bgrx(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
        memcpy(&bgrx[4 * i], &pictures[0][3 * i], 3);
    encoder.Encode(bgrx.data(), width * 4, width, height, 4, &encoded[0]);

    const Spread decode = Time(rounds, frames, [&](int i) {
        decoder.Decode(jpeg.data(), jpeg.size(), pictures[i & 1].data(), stride, width, height);
    });
    const Spread encode24 = Time(rounds, frames, [&](int i) {
        encoder.Encode(pictures[i & 1].data(), stride, width, height, 3, &encoded[i & 1]);
    });
    const Spread encode32 = Time(rounds, frames, [&](int i) {
        encoder.Encode(bgrx.data(), width * 4, width, height, 4, &encoded[i & 1]);
    });
    printf("%dx%d frame of %zu bytes, %d rounds of %d frames, CPU ms per frame: median (lowest-highest)\n",
           width, height, jpeg.size(), rounds, frames);
    printf("decode to BGR24     %.3f (%.3f-%.3f)\n", decode.median, decode.low, decode.high);
    printf("encode from BGR24   %.3f (%.3f-%.3f), %zu bytes\n", encode24.median, encode24.low, encode24.high,
           encoded[0].size());
    printf("encode from BGRx32  %.3f (%.3f-%.3f)\n", encode32.median, encode32.low, encode32.high);
    return 0;
}
