/*
 * Keeps one frame in two nonpaged pool buffers sized from the camera settings. The stream buffer
 * receives the head's native bytes at given offsets, and the output buffer holds the YUY2 image
 * that readers copy out. ClearFrameBuffer refills the stream buffer and rearms conversion, and
 * CopyFromFrame writes packet payloads into it. ConvertToOutput fills the output buffer at most
 * once until the next clear, and CopyToImageBuffer hands the result to a client. Lock and Unlock
 * manage a single held flag that lets a producer skip a buffer a reader is using.
 */
#include "qelusbcam/USBIsoFrameBuffer.h"
#include "qelusbcam/FrameConversion.h"
#include "qelusbcam/QelDebug.h"

CUSBIsoFrameBuffer::CUSBIsoFrameBuffer(USHORT index, const CAMERA_CONTEXT& settings)
    : m_index(index), m_OutputFormat(settings.OutputFormat), m_StreamFormat(settings.StreamFormat) {
  // A zero ImageSize or a failed allocation leaves the pointer null; the object still constructs,
  // so callers must check HasBuffers.
  if (m_OutputFormat.ImageSize)
    m_outputBuffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, m_OutputFormat.ImageSize, kQelPoolTag));
  if (m_StreamFormat.ImageSize)
    m_streamBuffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, m_StreamFormat.ImageSize, kQelPoolTag));
}

CUSBIsoFrameBuffer::~CUSBIsoFrameBuffer() {
  if (m_outputBuffer) ExFreePoolWithTag(m_outputBuffer, kQelPoolTag);
  if (m_streamBuffer) ExFreePoolWithTag(m_streamBuffer, kQelPoolTag);
}

ULONG CUSBIsoFrameBuffer::CopyFromFrameRaw(ULONG offset, const UCHAR* data, ULONG length, BOOLEAN) {
  // The sum is widened to 64 bits so it cannot wrap: with ImageSize 1000, offset 990 and length 20
  // give 1010 and are refused. A 32-bit sum such as 0xFFFFFFF0 + 0x20 cannot slip past as 0x10. A
  // refusal returns 0, which the caller sees as a short copy.
  if (!m_streamBuffer || !data || ULONGLONG(offset) + length > m_StreamFormat.ImageSize) {
    QelTrace("CopyFromFrameRaw error  m_pStreamBuffer=%x buffer=%x (frameOffset+length)=%d m_StreamFormat.size=%d\n",
             m_streamBuffer, data, offset + length, m_StreamFormat.ImageSize);
    return 0;
  }
  RtlCopyMemory(m_streamBuffer + offset, data, length);
  // Returns the full length on success; the last flag is ignored.
  return length;
}

ULONG CUSBIsoFrameBuffer::CopyFromFrame(ULONG offset, const UCHAR* data, ULONG length, BOOLEAN flag) {
  // Refuses the same cases as CopyFromFrameRaw, but without a trace, before delegating.
  if (!m_streamBuffer || !data || ULONGLONG(offset) + length > m_StreamFormat.ImageSize) return 0;
  return CopyFromFrameRaw(offset, data, length, flag);
}

void CUSBIsoFrameBuffer::ConvertToOutput() {
  // A failed conversion is not retried for the same frame.
  if (__atomic_exchange_n(&m_converted, 1, __ATOMIC_ACQ_REL)) return;
  // The same FourCC with a different bit depth is not handled; that case, a missing buffer and a
  // size mismatch all leave the output buffer as it was.
  if (m_StreamFormat.FourCC == m_OutputFormat.FourCC && m_StreamFormat.BitCount != m_OutputFormat.BitCount) return;
  if (!HasBuffers()) return;
  if (m_StreamFormat.Width != m_OutputFormat.Width || m_StreamFormat.Height != m_OutputFormat.Height) return;
  FrameView source{m_streamBuffer, m_StreamFormat.ImageSize, &m_StreamFormat};
  FrameView output{m_outputBuffer, m_OutputFormat.ImageSize, &m_OutputFormat};
  // Only YUY2 output is produced: Y211 and Y411 streams go through their converters, and any other
  // stream format goes to CopyNativeFrame.
  if (m_OutputFormat.FourCC != kFourCCYUY2) return;
  if (m_StreamFormat.FourCC == kFourCCY211)
    ConvertY211ToYuy2(source, output);
  else if (m_StreamFormat.FourCC == kFourCCY411)
    ConvertY411ToYuy2(source, output);
  else
    CopyNativeFrame(source, output);
}

ULONG CUSBIsoFrameBuffer::CopyToImageBuffer(PUCHAR image, ULONG stride, ULONG length, BOOLEAN) {
  if (!m_outputBuffer || !image || !length) {
    QelTrace("CopyToImageBuffer error  m_pOutputBuffer=%x imageBuffer=%x bufferLength=%d m_OutputFormat.size=%d\n",
             m_outputBuffer, image, length, m_OutputFormat.ImageSize);
    return 0;
  }
  // The client stride must equal the output stride exactly, since the copy below is one flat block
  // with no per-row repacking.
  if (stride != m_OutputFormat.Stride) {
    QelTrace("stride mismatch  imagestride='%d'  m_OutputFormat.stride='%d'\n", stride, m_OutputFormat.Stride);
    return 0;
  }
  // Copies at most ImageSize: an 8000-byte request against a 6144-byte image copies 6144 and
  // returns that count. The move flag is ignored.
  ULONG count = length < m_OutputFormat.ImageSize ? length : m_OutputFormat.ImageSize;
  RtlCopyMemory(image, m_outputBuffer, count);
  return count;
}

void CUSBIsoFrameBuffer::ClearFrameBuffer() {
  // Clearing m_converted first lets the next ConvertToOutput run for the new frame.
  __atomic_store_n(&m_converted, 0, __ATOMIC_RELEASE);
  if (!m_streamBuffer) return;
  // Writes 0x80, 0x00 pairs; the i + 1 test stops before the end, so an odd ImageSize of 5 fills
  // bytes 0 to 3 and leaves byte 4 untouched.
  for (ULONG i = 0; i + 1 < m_StreamFormat.ImageSize; i += 2) {
    m_streamBuffer[i] = 0x80;
    m_streamBuffer[i + 1] = 0x00;
  }
}

BOOLEAN CUSBIsoFrameBuffer::Lock() {
  // Test-and-set inside the guard, so two callers cannot both get TRUE; Lock on a held buffer
  // returns FALSE at once instead of waiting.
  CControlGuard guard(this, "CUSBIsoFrameBuffer::Lock");
  if (m_locked) return FALSE;
  m_locked = 1;
  return TRUE;
}

// Clears the flag with no guard and no owner check, so any caller releases it.
void CUSBIsoFrameBuffer::Unlock() { m_locked = 0; }
