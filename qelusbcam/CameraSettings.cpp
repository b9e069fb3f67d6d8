/*
 * Describes the camera's settings record to the rest of the driver. It builds frame formats with
 * 32-bit-aligned row strides and lists the named picture settings with their defaults, offsets and
 * widths. Generic readers and writers use that list, and a table chooses a width class by output
 * width.
 */
#include "qelusbcam/CameraSettings.h"

#include <stddef.h>

const WCHAR kDefaultsKey[] = L"Defaults";
const WCHAR kSettingsKey[] = L"Settings";

// The stride rounds each row up to whole 32-bit words. Width 640 at 24 bits gives (15360 + 31) / 8
// = 1923, masked to 1920, and 641 gives 1926, masked to 1924. ImageSize is stride times height,
// 921600 for 640 by 480.
void SetFrameFormat(FRAME_FORMAT* format, ULONG fourCC, ULONG width, ULONG height, ULONG bitCount) {
  format->FourCC = fourCC;
  format->Width = width;
  format->Height = height;
  format->BitCount = bitCount;
  format->Stride = ((width * bitCount + 31) / 8) & ~3u;
  format->ImageSize = format->Stride * height;
}

#define QEL_SETTING(field, def, width) \
  { L## #field, def, offsetof(CAMERA_CONTEXT, field), SettingWidth::width }

// Each entry names its field as a wide string, so L ## #field turns Brightness into L"Brightness".
// It also holds the default, the field's offset in CAMERA_CONTEXT and its width. The defaults
// equal those the property items report.
const PictureSetting kPictureSettings[16] = {
    QEL_SETTING(Brightness, 0, Signed8),    QEL_SETTING(Contrast, 16, Unsigned8),
    QEL_SETTING(Saturation, 16, Unsigned8), QEL_SETTING(Gamma, 32, Unsigned8),
    QEL_SETTING(Sharpness, 1, Unsigned8),   QEL_SETTING(WhiteBalance, 28, Unsigned8),
    QEL_SETTING(GainRed, 32, Unsigned8),    QEL_SETTING(GainGreen, 32, Unsigned8),
    QEL_SETTING(GainBlue, 32, Unsigned8),   QEL_SETTING(OffsetRed, 0, Signed8),
    QEL_SETTING(OffsetGreen, 0, Signed8),   QEL_SETTING(OffsetBlue, 0, Signed8),
    QEL_SETTING(OffsetU, 0, Signed8),       QEL_SETTING(OffsetV, 0, Signed8),
    QEL_SETTING(Exposure, 60, Unsigned16),  QEL_SETTING(ExposureGainLmit, 8, Unsigned16),
};

#undef QEL_SETTING

// There is no Long width here: Signed8 sign-extends, the others zero-extend, and an unknown width
// reads 0.
LONG GetPictureSetting(const CAMERA_CONTEXT& context, const PictureSetting& setting) {
  const UCHAR* field = reinterpret_cast<const UCHAR*>(&context) + setting.offset;
  switch (setting.width) {
    case SettingWidth::Signed8:
      return *reinterpret_cast<const CHAR*>(field);
    case SettingWidth::Unsigned8:
      return *field;
    case SettingWidth::Unsigned16:
      return *reinterpret_cast<const USHORT*>(field);
  }
  return 0;
}

// Keeps only the field's low bits, so out-of-range values wrap instead of clamping.
void PutPictureSetting(CAMERA_CONTEXT* context, const PictureSetting& setting, LONG value) {
  UCHAR* field = reinterpret_cast<UCHAR*>(context) + setting.offset;
  switch (setting.width) {
    case SettingWidth::Signed8:
      *reinterpret_cast<CHAR*>(field) = static_cast<CHAR>(value);
      break;
    case SettingWidth::Unsigned8:
      *field = static_cast<UCHAR>(value);
      break;
    case SettingWidth::Unsigned16:
      *reinterpret_cast<USHORT*>(field) = static_cast<USHORT>(value);
      break;
  }
}

// Ordered by rising maxWidth; the last entry's 0xFFFFFFFF takes any width left over.
const WidthClass kWidthClasses[5] = {
    {L"-640", 640, 16, 10, 0x5420, 0x0500},        {L"-800", 800, 12, 10, 0x5020, 0x0500},
    {L"-960", 960, 8, 10, 0x4420, 0x0500},         {L"-1024", 1024, 8, 10, 0x4420, 0x0500},
    {L"-1280", 0xFFFFFFFF, 8, 10, 0x4420, 0x0500},
};

// Picks the first class whose maxWidth is at least the output width: 700 falls to "-800" and 640
// to "-640". The last entry makes the final return unreachable.
const WidthClass& WidthClassOf(ULONG outputWidth) {
  for (const WidthClass& c : kWidthClasses)
    if (outputWidth <= c.maxWidth) return c;
  return kWidthClasses[4];
}
