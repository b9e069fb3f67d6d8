// The colour channels of each anaglyph scheme, written once for every drawing
// family that filters an eye by colour mask: the first and the second colour
// of the scheme's name ("red-cyan": red, then green and blue). Which eye goes
// into which colour is each family's own rule.
#pragma once

// Channel bits; the values are Direct3D's colour write-enable bits.
enum ColourChannel : unsigned {
    Channel_Red = 1,
    Channel_Green = 2,
    Channel_Blue = 4,
    Channel_Alpha = 8,
    Channel_AllColours = Channel_Red | Channel_Green | Channel_Blue | Channel_Alpha,
};

struct AnaglyphChannels {
    unsigned first;   // channels of the first colour of the scheme's name
    unsigned second;  // channels of the second colour
};

// Indexed by AnaglyphColorScheme; row 0 (no anaglyph) writes every channel.
inline constexpr AnaglyphChannels kAnaglyphChannels[] = {
    {Channel_AllColours, Channel_AllColours},     // 0 no anaglyph
    {Channel_Red, Channel_Green | Channel_Blue},  // 1 red-cyan
    {Channel_Red, Channel_Blue},                  // 2 red-blue
    {Channel_Red, Channel_Green},                 // 3 red-green
    {Channel_Green, Channel_Red | Channel_Blue},  // 4 green-purple
    {Channel_Green, Channel_Blue},                // 5 green-blue
    {Channel_Blue, Channel_Red | Channel_Green},  // 6 blue-yellow
};

// The channels of a scheme; those of row 0 for an unknown scheme.
constexpr AnaglyphChannels AnaglyphChannelsOf(int scheme)
{
    return scheme >= 0 && scheme < static_cast<int>(sizeof kAnaglyphChannels / sizeof kAnaglyphChannels[0])
               ? kAnaglyphChannels[scheme]
               : kAnaglyphChannels[0];
}
