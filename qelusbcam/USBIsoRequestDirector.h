// Streaming engine of one camera head: keeps isochronous transfers in flight,
// cuts the packet stream into native frames and offers the newest good frame
// through a ring of frame buffers. The transfer members are added with the
// streaming engine; this is the interface the head drives.
#pragma once
#include "qelusbcam/CameraSettings.h"
#include "qelusbcam/ReferencedObject.h"
#include "qelusbcam/USBIsoFrameBuffer.h"

class CQelCamera;

class CUSBIsoRequestDirector : public CReferencedObject {
 public:
  static constexpr USHORT kBufferCount = 4;

  CUSBIsoRequestDirector(CQelCamera* camera, UCHAR endpoint, USHORT memberCount);
  ~CUSBIsoRequestDirector() override;

  virtual void SwapBuffers();
  virtual NTSTATUS Prepare(const CAMERA_CONTEXT* settings);
  virtual void Shutdown();
  virtual NTSTATUS BuildFrameBuffers();
  virtual void FreeFrameBuffers();
  virtual NTSTATUS BuildMembers();
  virtual void FreeMembers();
  virtual CQelCamera* GetCamera();
  virtual void WaitForPending();
  virtual NTSTATUS GetPipeHandle(USBD_PIPE_HANDLE* pipeHandle);
  virtual UCHAR GetEndpoint();
  virtual BOOLEAN IsStreaming();
  virtual NTSTATUS StartStreaming();
  virtual NTSTATUS StopStreaming();
  virtual void StopMembers();
  virtual void ProcessPacket(const UCHAR* data, ULONG length);
  virtual void NotifyNewFrame();
  virtual ULONG GetFrameCount();
  virtual ULONG GetDroppedFrameCount();
  CUSBIsoFrameBuffer* GetFrontBuffer();

 private:
  void EndFrame(bool copyFailed, UCHAR status);

  CAMERA_CONTEXT m_settings = {};
  UCHAR m_endpoint = 0;
  USHORT m_memberCount = 0;
  ULONG m_frameCount = 0;
  ULONG m_droppedFrameCount = 0;
  USHORT m_bufferCount = kBufferCount;
  USHORT m_frontIndex = 0;
  USHORT m_backIndex = 1;
  CUSBIsoFrameBuffer* m_frameBuffers[kBufferCount] = {};
  CQelCamera* m_camera = nullptr;
  USBD_PIPE_INFORMATION m_pipeInformation = {};
  volatile ULONG m_streaming = 0;
  ULONG m_currentFrameLength = 0;
};
