// One native frame as it arrives from the head and its YUY2 image for the
// clients, converted once per frame by the first reader.
#pragma once
#include "qelusbcam/CameraSettings.h"
#include "qelusbcam/ReferencedObject.h"

class CUSBIsoFrameBuffer : public CReferencedObject {
 public:
  CUSBIsoFrameBuffer(USHORT index, const CAMERA_CONTEXT& settings);
  ~CUSBIsoFrameBuffer() override;

  virtual ULONG CopyFromFrameRaw(ULONG offset, const UCHAR* data, ULONG length, BOOLEAN flag);
  virtual ULONG CopyFromFrame(ULONG offset, const UCHAR* data, ULONG length, BOOLEAN flag);
  virtual void ConvertToOutput();
  virtual ULONG CopyToImageBuffer(PUCHAR image, ULONG stride, ULONG length, BOOLEAN move);
  virtual void ClearFrameBuffer();
  BOOLEAN Lock();
  void Unlock();

  bool HasBuffers() const { return m_outputBuffer && m_streamBuffer; }
  USHORT Index() const { return m_index; }
  const UCHAR* StreamBuffer() const { return m_streamBuffer; }
  const UCHAR* OutputBuffer() const { return m_outputBuffer; }

 private:
  USHORT m_index = 0;
  PUCHAR m_outputBuffer = nullptr;
  PUCHAR m_streamBuffer = nullptr;
  volatile ULONG m_locked = 0;
  volatile ULONG m_converted = 0;
  FRAME_FORMAT m_OutputFormat = {};
  FRAME_FORMAT m_StreamFormat = {};
};
