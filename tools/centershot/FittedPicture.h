// Where the media-center program's full-screen picture of a movie belongs:
// the rectangle of the screen its lit pixels fill, worked out from the
// movie's frame size, the layout and corrections of its alignment file, the
// output mode and the zoom of the viewing preferences, by the same layout
// code the stereo renderer draws with. What the screen shows is then judged
// against this, never against where the program's window was.
#pragma once
#include <windows.h>

#include <dshow.h>
#include <qedit.h>

#include <memory>
#include <string>
#include <vector>

#include "mediacenter/AlignmentFile.h"
#include "pipeline/BaseStereoSampleSplitter.h"
#include "pipeline/SampleContainer.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleContainer.h"
#include "pipeline/StereoSampleSplitterFactory.h"
#include "pipeline/factory/StereoSampleRendererFactory.h"
#include "tools/Utf8Text.h"

namespace centershot {

// What the picture is made of, as the program takes it.
struct PictureSource {
    SIZE frame = {0, 0};  // the movie's frame, as its splitter gives it
    int layout = StereoLayout_HRL;
    double cross = 0.0, vertical = 0.0;  // the alignment file's shifts, in percent
    bool aligned = false;  // an alignment file gave the layout
};

// The frame size of the movie's first video stream, read through the
// platform's media detector (its own source and splitter); false when the
// movie has none it can read.
inline bool MovieFrameSize(const std::string &file, SIZE *frame)
{
    IMediaDet *det = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                reinterpret_cast<void **>(&det))))
        return false;
    bool found = false;
    BSTR name = SysAllocString(jovtools::WideOfUtf8(file).c_str());
    long streams = 0;
    if (name && SUCCEEDED(det->put_Filename(name)) && SUCCEEDED(det->get_OutputStreams(&streams))) {
        for (long i = 0; i < streams && !found; ++i) {
            AM_MEDIA_TYPE mt = {};
            if (FAILED(det->put_CurrentStream(i)) || FAILED(det->get_StreamMediaType(&mt)))
                continue;
            const BITMAPINFOHEADER *bih = nullptr;
            if (mt.majortype == MEDIATYPE_Video && mt.pbFormat) {
                if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
                    bih = &reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader;
                else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
                    bih = &reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat)->bmiHeader;
            }
            if (bih && bih->biWidth > 0 && bih->biHeight != 0) {
                *frame = {bih->biWidth, bih->biHeight < 0 ? -bih->biHeight : bih->biHeight};
                found = true;
            }
            CoTaskMemFree(mt.pbFormat);
            if (mt.pUnk)
                mt.pUnk->Release();
        }
    }
    SysFreeString(name);
    det->Release();
    return found;
}

// The layout and shifts the program takes from the movie's alignment file
// (name.lic, name.txt or name.lic.txt beside it, letters in any case): a
// line it cannot read counts as 0, as the program counts it. Without a file
// the control's own fallback for a movie without stereo metadata, side by
// side. The file is read by its short name, which the file helpers take
// whatever letters the long one has.
inline void ReadAlignment(const std::string &movie, PictureSource *source)
{
    std::wstring stem = jovtools::WideOfUtf8(movie);
    const size_t slash = stem.find_last_of(L"\\/"), dot = stem.find_last_of(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
        stem.resize(dot);
    for (const wchar_t *ext : {L".lic", L".txt", L".lic.txt"}) {
        const std::wstring candidate = stem + ext;
        const DWORD attr = GetFileAttributesW(candidate.c_str());
        if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        wchar_t shortName[MAX_PATH] = {};
        const DWORD n = GetShortPathNameW(candidate.c_str(), shortName, MAX_PATH);
        std::vector<std::string> lines;
        if (n == 0 || n >= MAX_PATH || !TAlignmentFile::ReadLines(jovtools::Utf8(shortName), lines))
            return;
        long layout = 0;
        source->layout = TAlignmentFile::ParseInteger(lines[1], layout) && layout >= 0 && layout <= 12
                             ? static_cast<int>(layout)
                             : 0;
        if (!TAlignmentFile::ParseFloat(lines[2], source->cross))
            source->cross = 0.0;
        if (!TAlignmentFile::ParseFloat(lines[3], source->vertical))
            source->vertical = 0.0;
        source->aligned = true;
        return;
    }
}

// The zoom of the viewing preferences, in percent; 0 (fitted to the screen)
// unless one is set.
inline double ViewerZoom()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0.0;
    double v = 0.0;
    DWORD type = 0, size = sizeof v;
    const bool read = RegQueryValueExA(key, "Size", nullptr, &type, reinterpret_cast<BYTE *>(&v), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_BINARY && size == sizeof v && v == v;
    RegCloseKey(key);
    return read && v > 0.0 ? v : 0.0;
}

// The rectangle of the screen the picture fills: the eyes' places in a
// full-screen window of the screen's size, laid out by the output mode's own
// renderer for the layout's views. Empty when the mode or layout is unknown.
inline RECT FittedRect(const PictureSource &source, long mode, double zoom, SIZE screen)
{
    std::unique_ptr<CBaseStereoSampleSplitter> splitter(
        CreateStereoSampleSplitter(StereoLayoutIndexToGuid(source.layout)));
    // The geometry is the same in every drawing family: the GDI one needs no
    // device.
    std::unique_ptr<CBaseStereoSampleRenderer> renderer(
        CreateStereoSampleRendererByIndex(static_cast<int>(mode), DrawLibrary_GDI, false, true, false));
    if (!splitter || !renderer || source.frame.cx <= 0 || source.frame.cy <= 0)
        return RECT{};
    splitter->SetFrameSize(source.frame);
    CStereoSampleContainer *pair = splitter->GetContainer();
    renderer->SetStereoContainer(pair);
    renderer->SetCrossCorrection(source.cross);
    renderer->SetVerticalCorrection(source.vertical);
    renderer->SetZoom(zoom);
    renderer->SetTargetRect(RECT{0, 0, screen.cx, screen.cy});
    renderer->ComputeLayout();
    RECT fitted = {}, eyes[2] = {pair->GetLeft()->GetTargetRect(), pair->GetRight()->GetTargetRect()};
    for (const RECT &eye : eyes) {
        RECT on = {};
        const RECT whole = {0, 0, screen.cx, screen.cy};
        if (IntersectRect(&on, &eye, &whole))
            UnionRect(&fitted, &fitted, &on);
    }
    renderer->ClearStereoContainer();
    return fitted;
}

// Every place the picture may fill. An alignment file gives the layout, so
// there is one; without one the program takes the layout from the movie's
// own stereo metadata where it has any (else side by side), which this
// does not read, so the place of each layout counts, side by side first.
inline std::vector<RECT> FittedRects(const PictureSource &source, long mode, double zoom, SIZE screen)
{
    std::vector<RECT> places = {FittedRect(source, mode, zoom, screen)};
    if (source.aligned)
        return places;
    for (int layout = 0; layout <= 12; ++layout) {
        PictureSource other = source;
        other.layout = layout;
        const RECT place = FittedRect(other, mode, zoom, screen);
        bool known = IsRectEmpty(&place) != FALSE;
        for (const RECT &p : places)
            known = known || EqualRect(&p, &place);
        if (!known)
            places.push_back(place);
    }
    return places;
}

}  // namespace centershot
