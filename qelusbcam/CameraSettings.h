// The camera head's settings record, its frame formats and the registry
// tables that give the record its defaults.
#pragma once
#include "qelusbcam/QelKernel.h"

constexpr ULONG QelFourCC(char a, char b, char c, char d) {
  return ULONG(UCHAR(a)) | ULONG(UCHAR(b)) << 8 | ULONG(UCHAR(c)) << 16 | ULONG(UCHAR(d)) << 24;
}
constexpr ULONG kFourCCYUY2 = QelFourCC('Y', 'U', 'Y', '2');
constexpr ULONG kFourCCY411 = QelFourCC('Y', '4', '1', '1');
constexpr ULONG kFourCCY211 = QelFourCC('Y', '2', '1', '1');

struct FRAME_FORMAT {
  ULONG FourCC;
  ULONG Width;
  ULONG Height;
  ULONG BitCount;
  ULONG ImageSize;
  ULONG Stride;
};

// Stride is the row in bytes rounded as the bridge packs it; size = stride x height.
void SetFrameFormat(FRAME_FORMAT* format, ULONG fourCC, ULONG width, ULONG height, ULONG bitCount);

struct CAMERA_CONTEXT {
  USHORT ChipVersion;
  USHORT ProductId;
  ULONG CameraIndex;
  ULONG SensorWidth;
  ULONG SensorHeight;
  ULONG CropX;
  ULONG CropY;
  ULONG CropWidth;
  ULONG CropHeight;
  FRAME_FORMAT OutputFormat;
  FRAME_FORMAT StreamFormat;
  USHORT BridgeFormatCode;
  UCHAR Clock;
  USHORT Pll1;
  USHORT Pll2;
  USHORT PllControl;
  LONG HorizontalShift;
  LONG VerticalShift;
  LONG ScaleDenominator;
  ULONG CropOutputWidth;
  ULONG CropOutputHeight;
  CHAR Brightness;
  UCHAR Contrast;
  UCHAR Saturation;
  UCHAR Gamma;
  UCHAR Sharpness;
  UCHAR WhiteBalance;
  USHORT Exposure;
  USHORT ExposureGainLmit;
  UCHAR GainRed;
  UCHAR GainGreen;
  UCHAR GainBlue;
  CHAR OffsetRed;
  CHAR OffsetGreen;
  CHAR OffsetBlue;
  CHAR OffsetU;
  CHAR OffsetV;
};

// Alignment shift, in 1/10000 of the sensor size per axis, as the alignment
// property offers it; the scale denominator's range likewise.
constexpr LONG kShiftMin = -1500;
constexpr LONG kShiftMax = 1500;
constexpr LONG kScaleDenominator = 100;
constexpr ULONG kPllControl = 0x2000;

// One picture setting: its registry value name, built-in default and field.
enum class SettingWidth : UCHAR { Signed8, Unsigned8, Unsigned16 };
struct PictureSetting {
  PCWSTR name;
  LONG defaultValue;
  size_t offset;
  SettingWidth width;
};

// The sixteen picture settings, in the order they are loaded and saved.
extern const PictureSetting kPictureSettings[16];

LONG GetPictureSetting(const CAMERA_CONTEXT& context, const PictureSetting& setting);
void PutPictureSetting(CAMERA_CONTEXT* context, const PictureSetting& setting, LONG value);

// Per output-width class values (value name = row name + class suffix).
struct WidthClass {
  PCWSTR suffix;
  ULONG maxWidth;  // widest output width of the class
  ULONG nativeBpp;
  ULONG xClock;
  ULONG pll1;
  ULONG pll2;
};
extern const WidthClass kWidthClasses[5];
const WidthClass& WidthClassOf(ULONG outputWidth);

// Names of the registry subkeys and streaming values.
extern const WCHAR kDefaultsKey[];
extern const WCHAR kSettingsKey[];
constexpr ULONG kDefaultMemberCount = 4;
constexpr ULONG kDefaultPacketCount = 64;
