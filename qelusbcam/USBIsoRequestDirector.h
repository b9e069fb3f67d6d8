// Streaming engine of one camera head: keeps isochronous transfers in flight,
// cuts the packet stream into native frames and offers the newest good frame
// through a ring of frame buffers.
#pragma once
#include "qelusbcam/CameraSettings.h"
#include "qelusbcam/ReferencedObject.h"
#include "qelusbcam/USBIsoFrameBuffer.h"
#include "qelusbcam/USBIsoRequestMember.h"

class CQelCamera;

class CUSBIsoRequestDirector : public CReferencedObject {
 public:
  static constexpr USHORT kBufferCount = 4;
  // The member count comes from the registry; more transfers than this in
  // flight buy nothing and cost non-paged pool.
  static constexpr USHORT kMaxMembers = 32;

  CUSBIsoRequestDirector(CQelCamera* camera, UCHAR endpoint, USHORT memberCount);
  ~CUSBIsoRequestDirector() override;

  // FALSE when every buffer but the frame just finished is held by a reader:
  // the ring did not move and that frame is lost.
  virtual BOOLEAN SwapBuffers();
  virtual NTSTATUS Prepare(const CAMERA_CONTEXT* settings);
  virtual void Shutdown();
  virtual NTSTATUS BuildFrameBuffers();
  virtual void FreeFrameBuffers();
  virtual NTSTATUS BuildMembers(ULONG headerSize, ULONG packetLimit);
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
  ULONG GetPacketsPerTransfer() const { return m_packetsPerTransfer; }
  USHORT GetMemberCount() const { return m_memberCount; }

 private:
  void EndFrame(bool copyFailed, UCHAR status);

  CAMERA_CONTEXT m_settings = {};
  UCHAR m_endpoint = 0;
  USHORT m_memberCount = 0;
  CUSBIsoRequestMember** m_members = nullptr;
  USHORT m_liveMembers = 0;
  ULONG m_packetsPerTransfer = 0;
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
