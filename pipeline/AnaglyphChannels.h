// The colour channels an anaglyph output mode writes, as its row of the
// output-mode table carries them: the first and the second colour of the
// scheme's name ("red-cyan": red, then green and blue), and which of the two
// the GDI mixing kernels give the left eye. The Direct3D and OpenGL colour
// masks write the left eye into the second colour (their eye order is turned
// by the renderer filter's default swap flag); the GDI kernels follow their
// own column, so every family shows the left eye behind the same filter with
// its callers' default settings.
#pragma once

// AnaglyphColorScheme values.
enum AnaglyphScheme : int {
    Anaglyph_None = 0,
    Anaglyph_RedCyan = 1,
    Anaglyph_RedBlue = 2,
    Anaglyph_RedGreen = 3,
    Anaglyph_GreenPurple = 4,
    Anaglyph_GreenBlue = 5,
    Anaglyph_BlueYellow = 6,
};

// Channel bits; the values are Direct3D's colour write-enable bits.
enum ColourChannel : unsigned {
    Channel_None = 0,
    Channel_Red = 1,
    Channel_Green = 2,
    Channel_Blue = 4,
    Channel_Alpha = 8,
    Channel_AllColours = Channel_Red | Channel_Green | Channel_Blue | Channel_Alpha,
};

// Which colour of the scheme's name the GDI kernels fill from the left eye.
enum class GdiLeftColour : unsigned char { First, Second };

struct AnaglyphChannels {
    int scheme;       // AnaglyphScheme; Anaglyph_None for the modes that are no anaglyph
    unsigned first;   // channels of the first colour of the scheme's name
    unsigned second;  // channels of the second colour
    GdiLeftColour gdiLeft;

    // The channels the GDI kernels take from each eye.
    constexpr unsigned GdiLeftChannels() const { return gdiLeft == GdiLeftColour::First ? first : second; }
    constexpr unsigned GdiRightChannels() const { return gdiLeft == GdiLeftColour::First ? second : first; }
};

// What a mode that is no anaglyph writes: every channel for either eye.
inline constexpr AnaglyphChannels kNoAnaglyph = {Anaglyph_None, Channel_AllColours, Channel_AllColours,
                                                 GdiLeftColour::First};
