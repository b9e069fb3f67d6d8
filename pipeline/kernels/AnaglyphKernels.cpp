#include "pipeline/kernels/AnaglyphKernels.h"

namespace {

// Where each output channel comes from.
enum Src : int { L, R, Z };

struct SchemeChannels {
    Src blue, green, red;
};

// Indexed by scheme - 1: which eye gives blue, green and red.
constexpr SchemeChannels kSchemes[6] = {
    {R, R, L},  // 1 red/cyan: left red, right green and blue
    {R, Z, L},  // 2 red/blue: left red, right blue
    {Z, L, R},  // 3 red/green: right red, left green
    {L, R, L},  // 4 green/purple: left red and blue, right green
    {L, R, Z},  // 5 green/blue: right green, left blue
    {R, L, L},  // 6 blue/yellow: left red and green, right blue
};

inline unsigned Grey(unsigned b, unsigned g, unsigned r) { return (12 * b + 58 * g + 30 * r) / 100; }

// The treated channels of one pixel.
template <int Treat> inline void Treated(const BYTE *p, unsigned &b, unsigned &g, unsigned &r)
{
    b = p[0];
    g = p[1];
    r = p[2];
    if (Treat == Treatment_Grey) {
        b = g = r = Grey(b, g, r);
    } else if (Treat == Treatment_GreyRed) {
        r = Grey(b, g, r);
    } else if (Treat == Treatment_BlueGreenRed) {
        r = (30 * b + 70 * g) / 100;
    }
}

template <Src S> inline unsigned Pick(unsigned l, unsigned r)
{
    return S == L ? l : S == R ? r : 0u;
}

template <int Scheme, int Treat, int Bpp> void CombineRow(BYTE *dst, const BYTE *left, const BYTE *right, LONG count)
{
    constexpr SchemeChannels c = kSchemes[Scheme - 1];
    for (LONG i = 0; i < count; ++i) {
        unsigned lb, lg, lr, rb, rg, rr;
        Treated<Treat>(left, lb, lg, lr);
        Treated<Treat>(right, rb, rg, rr);
        dst[0] = static_cast<BYTE>(Pick<c.blue>(lb, rb));
        dst[1] = static_cast<BYTE>(Pick<c.green>(lg, rg));
        dst[2] = static_cast<BYTE>(Pick<c.red>(lr, rr));
        if (Bpp == 4)
            dst[3] = left[3];
        dst += Bpp;
        left += Bpp;
        right += Bpp;
    }
}

template <int Scheme, int Treat> AnaglyphRowFn ForDepth(int bpp)
{
    if (bpp == 3)
        return CombineRow<Scheme, Treat, 3>;
    if (bpp == 4)
        return CombineRow<Scheme, Treat, 4>;
    return nullptr;
}

template <int Scheme> AnaglyphRowFn ForTreatment(int treatment, int bpp)
{
    switch (treatment) {
    case Treatment_Grey:
        return ForDepth<Scheme, Treatment_Grey>(bpp);
    case Treatment_GreyRed:
        return ForDepth<Scheme, Treatment_GreyRed>(bpp);
    case Treatment_BlueGreenRed:
        return ForDepth<Scheme, Treatment_BlueGreenRed>(bpp);
    default:
        return ForDepth<Scheme, Treatment_None>(bpp);
    }
}

}  // namespace

AnaglyphRowFn GetAnaglyphRowKernel(int scheme, int treatment, int bytesPerPixel)
{
    switch (scheme) {
    case Anaglyph_RedCyan:
        return ForTreatment<Anaglyph_RedCyan>(treatment, bytesPerPixel);
    case Anaglyph_RedBlue:
        return ForTreatment<Anaglyph_RedBlue>(treatment, bytesPerPixel);
    case Anaglyph_RedGreen:
        return ForTreatment<Anaglyph_RedGreen>(treatment, bytesPerPixel);
    case Anaglyph_GreenPurple:
        return ForTreatment<Anaglyph_GreenPurple>(treatment, bytesPerPixel);
    case Anaglyph_GreenBlue:
        return ForTreatment<Anaglyph_GreenBlue>(treatment, bytesPerPixel);
    case Anaglyph_BlueYellow:
        return ForTreatment<Anaglyph_BlueYellow>(treatment, bytesPerPixel);
    default:
        return nullptr;
    }
}
