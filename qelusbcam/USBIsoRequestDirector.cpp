#include "qelusbcam/USBIsoRequestDirector.h"
#include "qelusbcam/QelCamera.h"
#include "qelusbcam/QelDebug.h"

namespace {
constexpr UCHAR kNewFrame0 = 0x22, kNewFrame1 = 0x5A, kContinuation = 0x88;
constexpr UCHAR kTrailerMark = 0xC6, kGoodFrame = 0x93;
}  // namespace

CUSBIsoRequestDirector::CUSBIsoRequestDirector(CQelCamera* camera, UCHAR endpoint, USHORT memberCount)
    : m_endpoint(endpoint), m_memberCount(memberCount), m_camera(camera) {
  if (m_camera) m_camera->AddRef();
}

CUSBIsoRequestDirector::~CUSBIsoRequestDirector() {
  Shutdown();
  if (m_camera) m_camera->Release();
}

NTSTATUS CUSBIsoRequestDirector::Prepare(const CAMERA_CONTEXT* settings) {
  if (!settings) return STATUS_INVALID_PARAMETER;
  FreeMembers();
  FreeFrameBuffers();
  m_settings = *settings;
  if (m_camera) m_camera->GetPipeInformation(m_endpoint, &m_pipeInformation);
  NTSTATUS status = BuildFrameBuffers();
  if (NT_SUCCESS(status)) status = BuildMembers();
  if (!NT_SUCCESS(status)) {
    FreeMembers();
    FreeFrameBuffers();
  }
  return status;
}

NTSTATUS CUSBIsoRequestDirector::BuildFrameBuffers() {
  for (USHORT i = 0; i < m_bufferCount; ++i) {
    auto* buffer = new CUSBIsoFrameBuffer(i, m_settings);
    if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
    m_frameBuffers[i] = buffer;
    if (!buffer->HasBuffers()) return STATUS_INSUFFICIENT_RESOURCES;
  }
  return STATUS_SUCCESS;
}

void CUSBIsoRequestDirector::FreeFrameBuffers() {
  CUSBIsoFrameBuffer* buffers[kBufferCount];
  {
    CControlGuard guard(this, "CUSBIsoRequestDirector::FreeFrameBuffers");
    for (USHORT i = 0; i < kBufferCount; ++i) {
      buffers[i] = m_frameBuffers[i];
      m_frameBuffers[i] = nullptr;
    }
  }
  for (CUSBIsoFrameBuffer* buffer : buffers)
    if (buffer) buffer->Release();
}

// The transfer members come with the streaming engine proper.
NTSTATUS CUSBIsoRequestDirector::BuildMembers() { return STATUS_SUCCESS; }
void CUSBIsoRequestDirector::FreeMembers() {}
void CUSBIsoRequestDirector::WaitForPending() {}
void CUSBIsoRequestDirector::StopMembers() { WaitForPending(); }

void CUSBIsoRequestDirector::Shutdown() {
  StopStreaming();
  WaitForPending();
  FreeMembers();
  FreeFrameBuffers();
}

CQelCamera* CUSBIsoRequestDirector::GetCamera() {
  if (m_camera) m_camera->AddRef();
  return m_camera;
}

NTSTATUS CUSBIsoRequestDirector::GetPipeHandle(USBD_PIPE_HANDLE* pipeHandle) {
  if (!pipeHandle || !m_camera || !m_camera->IsCameraValid()) return STATUS_INSUFFICIENT_RESOURCES;
  return m_camera->GetPipeHandle(m_endpoint, pipeHandle);
}

UCHAR CUSBIsoRequestDirector::GetEndpoint() { return m_endpoint; }
BOOLEAN CUSBIsoRequestDirector::IsStreaming() { return m_streaming ? TRUE : FALSE; }
ULONG CUSBIsoRequestDirector::GetFrameCount() { return m_frameCount; }
ULONG CUSBIsoRequestDirector::GetDroppedFrameCount() { return m_droppedFrameCount; }

void CUSBIsoRequestDirector::NotifyNewFrame() {
  if (m_camera) m_camera->SignalNewFrame();
}

NTSTATUS CUSBIsoRequestDirector::StartStreaming() {
  CControlGuard guard(this, "CUSBIsoRequestDirector::StartStreaming");
  if (m_streaming) return STATUS_SUCCESS;
  if (!m_camera || !NT_SUCCESS(m_camera->AcquireRemoveLock(this))) return STATUS_INSUFFICIENT_RESOURCES;
  if (!m_camera->IsStreaming() || m_camera->IsStopping()) {
    m_camera->ReleaseRemoveLock(this, FALSE);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  m_streaming = 1;
  m_currentFrameLength = 0;
  m_frontIndex = 0;
  m_backIndex = 1;
  m_frameCount = 0;
  m_droppedFrameCount = 0;
  if (m_frameBuffers[0]) m_frameBuffers[0]->ClearFrameBuffer();
  if (m_frameBuffers[m_backIndex]) m_frameBuffers[m_backIndex]->ClearFrameBuffer();
  return STATUS_SUCCESS;
}

NTSTATUS CUSBIsoRequestDirector::StopStreaming() {
  {
    CControlGuard guard(this, "CUSBIsoRequestDirector::StopStreaming");
    if (!m_streaming) return STATUS_SUCCESS;
    m_streaming = 0;
    m_currentFrameLength = 0;
    m_frameCount = 0;
    m_droppedFrameCount = 0;
  }
  if (m_camera) m_camera->ReleaseRemoveLock(this, FALSE);
  WaitForPending();
  FreeMembers();
  FreeFrameBuffers();
  return STATUS_SUCCESS;
}

CUSBIsoFrameBuffer* CUSBIsoRequestDirector::GetFrontBuffer() {
  CControlGuard guard(this, "CUSBIsoRequestDirector::GetFrontBuffer");
  CUSBIsoFrameBuffer* front = m_frameBuffers[m_frontIndex];
  if (!front || !front->Lock()) return nullptr;
  front->AddRef();
  return front;
}

void CUSBIsoRequestDirector::SwapBuffers() {
  CControlGuard guard(this, "CUSBIsoRequestDirector::SwapBuffers");
  USHORT newFront = m_backIndex;
  USHORT back = USHORT((newFront + 1) % m_bufferCount);
  // Readers lock only the front buffer they copy; skip any buffer still held.
  // With every other buffer locked the frame just finished is reused as back
  // (and this frame is dropped) rather than waiting at dispatch level.
  USHORT tries = 0;
  while (tries < m_bufferCount && (back == newFront || !m_frameBuffers[back] || !m_frameBuffers[back]->Lock())) {
    if (back != newFront && m_frameBuffers[back]) QelTrace("Locked buffer %d\n", back);
    back = USHORT((back + 1) % m_bufferCount);
    ++tries;
  }
  if (tries == m_bufferCount) {
    if (m_frameBuffers[newFront]) m_frameBuffers[newFront]->ClearFrameBuffer();
    return;
  }
  // Lock() above only probed the buffer; it is not being read.
  m_frameBuffers[back]->Unlock();
  m_frontIndex = newFront;
  m_backIndex = back;
  m_frameBuffers[back]->ClearFrameBuffer();
}

void CUSBIsoRequestDirector::EndFrame(bool copyFailed, UCHAR status) {
  bool good = !copyFailed && m_currentFrameLength == m_settings.StreamFormat.ImageSize && status == kGoodFrame;
  if (good) {
    SwapBuffers();
    NotifyNewFrame();
    ++m_frameCount;
  } else {
    ++m_droppedFrameCount;
    if (copyFailed || m_currentFrameLength != m_settings.StreamFormat.ImageSize)
      QelTrace("size dropped frame %d   framesize=%d  m_ulCurrentFrameLength=%d camera=%x\n", m_droppedFrameCount,
               m_settings.StreamFormat.ImageSize, m_currentFrameLength, m_camera);
    else if (m_droppedFrameCount == 1 || m_droppedFrameCount % 30 == 0)
      QelTrace("dropped frame %d   bufflen=%d  camera=%x\n", m_droppedFrameCount, m_currentFrameLength, m_camera);
    if (m_frameBuffers[m_backIndex]) m_frameBuffers[m_backIndex]->ClearFrameBuffer();
  }
  m_currentFrameLength = 0;
}

void CUSBIsoRequestDirector::ProcessPacket(const UCHAR* data, ULONG length) {
  if (!data || length < 4) return;
  bool newFrame = data[0] == kNewFrame0 && data[1] == kNewFrame1;
  if (!newFrame && data[0] != kContinuation) {
    QelTrace("frame is not complete\n");
    return;
  }
  bool trailer = length >= 8 && data[length - 4] == kTrailerMark && data[length - 3] == data[length - 2] &&
                 data[length - 2] == data[length - 1];
  ULONG payload = length - (trailer ? 8 : 4);
  if (newFrame) {
    if (m_currentFrameLength) QelTrace("New video frame with outstanding bytes   bytes = %d\n", m_currentFrameLength);
    m_currentFrameLength = 0;
  }
  bool copyFailed = false;
  CUSBIsoFrameBuffer* back = m_frameBuffers[m_backIndex];
  if (payload) {
    if (!back || back->CopyFromFrame(m_currentFrameLength, data + 4, payload, FALSE) != payload) copyFailed = true;
  }
  m_currentFrameLength += payload;
  if (trailer || copyFailed) EndFrame(copyFailed, trailer ? data[length - 1] : 0);
}
