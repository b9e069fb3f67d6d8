// Windows Media profiles (.prx) as the writer stand-in reads them: one video
// stream of uncompressed-size frames, optionally the sound of a microphone
// beside it, and the UTF-16 file form profiles are saved in.
#pragma once
#include <fstream>
#include <string>

// One video stream of width x height frames at framesPerSecond.
inline std::wstring OneVideoStreamProfile(int width, int height, int framesPerSecond, int bitrate,
                                          const wchar_t *description = L"capture")
{
    const std::wstring w = std::to_wstring(width), h = std::to_wstring(height),
                       rate = std::to_wstring(bitrate);
    const std::wstring frame = std::to_wstring(10000000 / framesPerSecond);
    return LR"(<profile version="589824" storageformat="1" name="Stereo camera" description=")" +
           std::wstring(description) + LR"(">
  <streamconfig majortype="{73646976-0000-0010-8000-00AA00389B71}" streamnumber="1" streamname="Video Stream"
      inputname="Video409" bitrate=")" +
           rate + LR"(" bufferwindow="5000" reliabletransport="0" decodercomplexity="AU"
      rfc1766langid="en-us">
    <videomediaprops maxkeyframespacing="80000000" quality="75"/>
    <wmmediatype subtype="{33564D57-0000-0010-8000-00AA00389B71}" bfixedsizesamples="0"
        btemporalcompression="1" lsamplesize="0">
      <videoinfoheader dwbitrate=")" +
           rate + LR"(" dwbiterrorrate="0" avgtimeperframe=")" + frame + LR"(">
        <rcsource left="0" top="0" right=")" +
           w + LR"(" bottom=")" + h + LR"("/>
        <rctarget left="0" top="0" right=")" +
           w + LR"(" bottom=")" + h + LR"("/>
        <bitmapinfoheader biwidth=")" +
           w + LR"(" biheight=")" + h + LR"(" biplanes="1" bibitcount="24" bicompression="WMV3"
            bisizeimage="0" bixpelspermeter="0" biypelspermeter="0" biclrused="0" biclrimportant="0"/>
      </videoinfoheader>
    </wmmediatype>
  </streamconfig>
</profile>
)";
}

// The profile with a stereo 16-bit sound stream (stored as PCM) beside the video.
inline std::wstring WithSoundStream(std::wstring profile)
{
    const wchar_t sound[] =
        LR"(<streamconfig majortype="{73647561-0000-0010-8000-00AA00389B71}" streamnumber="2" streamname="Audio"
      inputname="Audio409" bitrate="64000" bufferwindow="5000">
    <wmmediatype subtype="{00000161-0000-0010-8000-00AA00389B71}" bfixedsizesamples="1" btemporalcompression="0"
        lsamplesize="2973">
      <waveformatex wFormatTag="353" nChannels="2" nSamplesPerSec="44100" nAvgBytesPerSec="8000"
          nBlockAlign="2973" wBitsPerSample="16" codecdata="008800000F0000000000"/>
    </wmmediatype>
  </streamconfig>
)";
    profile.insert(profile.find(L"</profile>"), sound);
    return profile;
}

// UTF-16 text with its byte-order mark, as profile files are saved.
inline std::string Utf16WithBom(const std::wstring &text)
{
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
}

// Writes a profile file; false when it cannot be written.
inline bool WriteProfileFile(const std::string &path, const std::wstring &text)
{
    std::ofstream file(path, std::ios::binary);
    file << Utf16WithBom(text);
    return static_cast<bool>(file);
}
