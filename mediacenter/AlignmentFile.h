// The per-movie alignment file: eight text lines beside the movie (a
// reserved line, the input layout, the horizontal and vertical corrections
// in percent, two reserved "0" lines, the rotation in degrees and the eye
// order), looked for as name.lic, name.txt and name.lic.txt and written as
// name.lic. Numbers are written with the user locale's decimal separator
// and read with either '.' or ','; a file is outside input, so reading takes
// only the first lines of a bounded size and each bad line stands alone.
#pragma once
#include <string>
#include <vector>

class TAlignmentFile {
public:
    static constexpr size_t kLines = 8;

    // The first existing alignment file of a movie, "" when there is none.
    static std::string Find(const std::string &movie);
    // Where the alignment of a movie is saved.
    static std::string SaveName(const std::string &movie);
    // The first eight lines (missing ones empty; CR LF, LF or CR ends a
    // line); false when the file cannot be read.
    static bool ReadLines(const std::string &path, std::vector<std::string> &lines);
    // A decimal integer (blanks around it allowed) that fits 32 bits.
    static bool ParseInteger(const std::string &text, long &value);
    // A finite number written with '.' or ',' or the user's separator.
    static bool ParseFloat(const std::string &text, double &value);
    // Shortest general notation, up to 15 significant digits, the user's
    // decimal separator.
    static std::string FormatFloat(double value);
    // The eight lines of the format, each ended by CR LF.
    static std::string Format(long splitter, double cross, double vertical, double theta, long flipped);
    // Creates or replaces path with text as a whole (never half written);
    // raises std::runtime_error with the system's reason when it cannot.
    static void Write(const std::string &path, const std::string &text);
    // The decimal separator of the user's locale.
    static char DecimalSeparator();
};
