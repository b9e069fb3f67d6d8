/*
 * Turns one isochronous endpoint's packets into whole frames held in a small ring of frame
 * buffers. Prepare copies the camera settings, reads the pipe information, and builds the buffers
 * and the request members. StartStreaming takes the camera's remove lock and starts the members.
 * Packets reach ProcessPacket, which appends payloads to the back buffer; EndFrame then judges
 * each finished frame and calls SwapBuffers to make it the front one that readers fetch with
 * GetFrontBuffer. StopStreaming stops and cancels the members, drops the remove lock and frees
 * members and buffers, so Prepare must run again before the next start. Buffer pointers, the
 * indices and the member array are published and swapped under CControlGuard.
 */
#include "qelusbcam/USBIsoRequestDirector.h"
#include "qelusbcam/QelCamera.h"
#include "qelusbcam/QelDebug.h"

namespace {
// Header bytes: 0x22 then 0x5A opens a new frame, and 0x88 as the first byte continues one. A
// trailer is kTrailerMark followed by three equal bytes, the last of which is the frame status
// that must equal kGoodFrame.
constexpr UCHAR kNewFrame0 = 0x22, kNewFrame1 = 0x5A, kContinuation = 0x88;
constexpr UCHAR kTrailerMark = 0xC6, kGoodFrame = 0x93;
}  // namespace

CUSBIsoRequestDirector::CUSBIsoRequestDirector(CQelCamera* camera, UCHAR endpoint, USHORT memberCount)
    : m_endpoint(endpoint), m_memberCount(memberCount), m_camera(camera) {
  // Holds a camera reference from construction until the destructor.
  if (m_camera) m_camera->AddRef();
}

CUSBIsoRequestDirector::~CUSBIsoRequestDirector() {
  // Shutdown runs first, so members and buffers are gone while the camera reference is still held.
  Shutdown();
  if (m_camera) m_camera->Release();
}

NTSTATUS CUSBIsoRequestDirector::Prepare(const CAMERA_CONTEXT* settings) {
  if (!settings || m_memberCount == 0) {
    QelTrace("  m_pCameraContext==NULL || m_usNumberOfMembers==%d\n", m_memberCount);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (!m_camera) {
    QelTrace(" director does not have a valid camera\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Prepare always rebuilds: existing members and buffers are freed before the new settings are
  // copied, and any later failure calls Shutdown so no half-built state remains.
  FreeMembers();
  FreeFrameBuffers();
  m_settings = *settings;
  NTSTATUS status = m_camera->GetPipeInformation(m_endpoint, &m_pipeInformation);
  if (!NT_SUCCESS(status)) QelTrace("could not get pipe information for endpoint:  %x\n", m_endpoint);
  if (NT_SUCCESS(status)) status = BuildFrameBuffers();
  // The camera supplies the per-packet header size and the cap on packets per transfer.
  if (NT_SUCCESS(status)) status = BuildMembers(m_camera->GetPacketHeaderSize(), m_camera->GetPacketCount());
  if (!NT_SUCCESS(status)) Shutdown();
  return status;
}

NTSTATUS CUSBIsoRequestDirector::BuildFrameBuffers() {
  if (m_frameBuffers[0]) {
    QelTrace("frame buffers already exist (BuildFrameBuffers)\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (!m_settings.OutputFormat.ImageSize) return STATUS_INSUFFICIENT_RESOURCES;
  // Buffers are built into a local array and published only after all succeed, so the guarded ring
  // never holds part of a set. On failure every built one is released, including one whose pool
  // allocation failed.
  CUSBIsoFrameBuffer* built[kBufferCount] = {};
  for (USHORT i = 0; i < m_bufferCount; ++i) {
    built[i] = new CUSBIsoFrameBuffer(i, m_settings);
    if (!built[i] || !built[i]->HasBuffers()) {
      QelTrace("could not allocate frame buffer\n");
      for (CUSBIsoFrameBuffer* buffer : built)
        if (buffer) buffer->Release();
      return STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  CControlGuard guard(this, "CUSBIsoRequestDirector::BuildFrameBuffers");
  for (USHORT i = 0; i < m_bufferCount; ++i) m_frameBuffers[i] = built[i];
  // Front starts at 0 and back, the buffer being filled, at 1.
  m_frontIndex = 0;
  m_backIndex = 1;
  return STATUS_SUCCESS;
}

void CUSBIsoRequestDirector::FreeFrameBuffers() {
  // Pointers are detached under the guard and released outside it; a reader holding a reference
  // from GetFrontBuffer keeps its buffer alive past this.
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

NTSTATUS CUSBIsoRequestDirector::BuildMembers(ULONG headerSize, ULONG packetLimit) {
  if (m_members) {
    QelTrace("request members already exist(BuildMembers)\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  const ULONG packetSize = m_pipeInformation.MaximumPacketSize;
  // A zero maximum packet size is refused, since the packet count below divides by it.
  if (!packetSize) {
    QelTrace("pipe packetSize==0; looks like bulk pipe\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Packets per transfer cover one output image, plus the header overhead and one spare, and are
  // then capped. With ImageSize 153600, packet size 1023 and a 4-byte header, n = 151 and the
  // headers add 604 bytes, which round up to 1 packet. That gives 151 + 1 + 1 = 153 unless
  // packetLimit is lower.
  const ULONGLONG frame = m_settings.OutputFormat.ImageSize;
  const ULONGLONG n = (frame + packetSize - 1) / packetSize;
  ULONGLONG packets = n + (n * headerSize + packetSize - 1) / packetSize + 1;
  if (packets > packetLimit) packets = packetLimit;
  if (packets == 0) {
    QelTrace("Num packets should be > 0\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  m_packetsPerTransfer = ULONG(packets);
  // At most kMaxMembers members are made, whatever count was requested.
  USHORT count = m_memberCount > kMaxMembers ? kMaxMembers : m_memberCount;
  auto** members = static_cast<CUSBIsoRequestMember**>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(CUSBIsoRequestMember*) * count, kQelPoolTag));
  if (!members) return STATUS_INSUFFICIENT_RESOURCES;
  // Zeroing lets FreeMembers skip slots that were never filled.
  RtlZeroMemory(members, sizeof(CUSBIsoRequestMember*) * count);
  NTSTATUS status = STATUS_SUCCESS;
  // The loop stops at the first failure; the array is still published below, so FreeMembers can
  // clean up whatever was made, including a member whose Initialize failed.
  for (USHORT i = 0; i < count && NT_SUCCESS(status); ++i) {
    members[i] = new CUSBIsoRequestMember(i, this, m_packetsPerTransfer, packetSize);
    if (!members[i]) {
      QelTrace("   CUSBIsoRequestMember[%d] create failed\n", i);
      QelTrace("   failure creating member\n");
      status = STATUS_INSUFFICIENT_RESOURCES;
    } else if (!NT_SUCCESS(members[i]->Initialize())) {
      QelTrace("   CUSBIsoRequestMember[%d]->Initialize failed\n", i);
      QelTrace("   failure creating member\n");
      status = STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  {
    CControlGuard guard(this, "CUSBIsoRequestDirector::BuildMembers");
    m_members = members;
    m_liveMembers = count;
  }
  if (!NT_SUCCESS(status)) FreeMembers();
  return status;
}

void CUSBIsoRequestDirector::FreeMembers() {
  CUSBIsoRequestMember** members;
  USHORT count;
  {
    // Detached under the guard, then cleaned up and released outside it.
    CControlGuard guard(this, "CUSBIsoRequestDirector::FreeMembers");
    members = m_members;
    count = m_liveMembers;
    m_members = nullptr;
    m_liveMembers = 0;
  }
  if (!members) return;
  for (USHORT i = 0; i < count; ++i)
    if (members[i]) {
      // Cleanup runs before Release for each member.
      members[i]->Cleanup();
      members[i]->Release();
    }
  ExFreePoolWithTag(members, kQelPoolTag);
}

void CUSBIsoRequestDirector::WaitForPending() {
  if (!m_members) return;
  // Every member is cancelled before any wait, so they wind down together rather than one after
  // another.
  for (USHORT i = 0; i < m_liveMembers; ++i)
    if (m_members[i]) m_members[i]->Cancel();
  // A member that does not go idle within the timeout is only traced, and shutdown carries on.
  for (USHORT i = 0; i < m_liveMembers; ++i)
    if (m_members[i] && !m_members[i]->WaitIdle(30LL * 10000000))
      QelTrace(" KeWaitForSingleObject requestmember timeout %d waitforpend\n", i);
}

void CUSBIsoRequestDirector::StopMembers() {
  if (m_members)
    for (USHORT i = 0; i < m_liveMembers; ++i)
      if (m_members[i]) m_members[i]->Stop();
  // Members are told to stop first; WaitForPending then cancels them and waits.
  WaitForPending();
}

void CUSBIsoRequestDirector::Shutdown() {
  // StopStreaming frees everything only when streaming was on; the calls after it cover the
  // not-streaming case and do nothing on state already freed.
  StopStreaming();
  WaitForPending();
  FreeMembers();
  FreeFrameBuffers();
}

CQelCamera* CUSBIsoRequestDirector::GetCamera() {
  // The returned pointer carries a new reference that the caller must Release; it is null when
  // there is no camera.
  if (m_camera) m_camera->AddRef();
  return m_camera;
}

NTSTATUS CUSBIsoRequestDirector::GetPipeHandle(USBD_PIPE_HANDLE* pipeHandle) {
  // Refuses the lookup once the camera reports itself not valid.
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
  {
    CControlGuard guard(this, "CUSBIsoRequestDirector::StartStreaming");
    // A second start while streaming returns success without taking the remove lock again, so
    // acquires and releases stay paired.
    if (m_streaming) return STATUS_SUCCESS;
    if (!m_camera || !NT_SUCCESS(m_camera->AcquireRemoveLock(this))) return STATUS_INSUFFICIENT_RESOURCES;
    // The lock is given back at once if the camera is not streaming or is stopping.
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
    // The back index was just set to 1, so buffers 0 and 1 start cleared for the first frame.
    if (m_frameBuffers[0]) m_frameBuffers[0]->ClearFrameBuffer();
    if (m_frameBuffers[m_backIndex]) m_frameBuffers[m_backIndex]->ClearFrameBuffer();
  }
  // Members exist only after a successful Prepare; a start after StopStreaming fails here until
  // Prepare runs again.
  if (!m_members) return STATUS_INSUFFICIENT_RESOURCES;
  for (USHORT i = 0; i < m_liveMembers; ++i) {
    // Stops at the first member that fails to start and returns its status.
    NTSTATUS status = m_members[i] ? m_members[i]->Start() : STATUS_INSUFFICIENT_RESOURCES;
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

// Decides on the director's own flag: the camera clears its streaming flag
// before it calls here, so asking the camera would never stop anything and
// would keep the camera's remove lock for ever.
NTSTATUS CUSBIsoRequestDirector::StopStreaming() {
  {
    CControlGuard guard(this, "CUSBIsoRequestDirector::StopStreaming");
    // Clearing the flag first, under the guard, makes a repeated or concurrent stop return at
    // once.
    if (!m_streaming) return STATUS_SUCCESS;
    m_streaming = 0;
  }
  if (m_members)
    for (USHORT i = 0; i < m_liveMembers; ++i)
      if (m_members[i]) m_members[i]->Stop();
  {
    CControlGuard guard(this, "CUSBIsoRequestDirector::StopStreaming");
    m_currentFrameLength = 0;
    m_frameCount = 0;
    m_droppedFrameCount = 0;
  }
  // Releases the remove lock that StartStreaming took.
  if (m_camera) m_camera->ReleaseRemoveLock(this, FALSE);
  WaitForPending();
  FreeMembers();
  FreeFrameBuffers();
  return STATUS_SUCCESS;
}

CUSBIsoFrameBuffer* CUSBIsoRequestDirector::GetFrontBuffer() {
  CControlGuard guard(this, "CUSBIsoRequestDirector::GetFrontBuffer");
  // One holder per buffer: if the front is absent or already locked, the reader gets null. A
  // returned buffer is locked and referenced, so the caller must Unlock and Release it, or
  // SwapBuffers keeps skipping it.
  CUSBIsoFrameBuffer* front = m_frameBuffers[m_frontIndex];
  if (!front || !front->Lock()) return nullptr;
  front->AddRef();
  return front;
}

BOOLEAN CUSBIsoRequestDirector::SwapBuffers() {
  CControlGuard guard(this, "CUSBIsoRequestDirector::SwapBuffers");
  USHORT newFront = m_backIndex;
  // The search for a new back starts just after the new front. With three buffers, front 0 and
  // back 1, the new front is 1, and buffer 2 is tried first, then 0 if 2 is locked. With two
  // buffers and buffer 0 locked, the search reaches the new front, skips it, returns to 0 and
  // gives up after 2 tries.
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
  // The indices stay unchanged, so readers keep seeing the previous front frame.
  if (tries == m_bufferCount) {
    if (m_frameBuffers[newFront]) m_frameBuffers[newFront]->ClearFrameBuffer();
    return FALSE;
  }
  // Lock() above only probed the buffer; it is not being read.
  m_frameBuffers[back]->Unlock();
  m_frontIndex = newFront;
  m_backIndex = back;
  // Clearing the new back also rearms its conversion for the frame about to be written.
  m_frameBuffers[back]->ClearFrameBuffer();
  return TRUE;
}

void CUSBIsoRequestDirector::EndFrame(bool copyFailed, UCHAR status) {
  // A frame counts only if no copy failed, exactly StreamFormat.ImageSize bytes arrived and the
  // trailer status is kGoodFrame.
  bool good = !copyFailed && m_currentFrameLength == m_settings.StreamFormat.ImageSize && status == kGoodFrame;
  if (good && SwapBuffers()) {
    NotifyNewFrame();
    ++m_frameCount;
  } else if (good) {
    // A whole frame with nowhere to go: readers would be woken for the frame
    // they already have.
    ++m_droppedFrameCount;
    // Traced on the first drop and every 30th, so a steady run of drops does not flood the trace.
    if (m_droppedFrameCount == 1 || m_droppedFrameCount % 30 == 0)
      QelTrace("ring full dropped frame %d   camera=%x\n", m_droppedFrameCount, m_camera);
  } else {
    ++m_droppedFrameCount;
    // Size and copy failures are traced every time; other bad frames are rate-limited like the
    // ring-full case.
    if (copyFailed || m_currentFrameLength != m_settings.StreamFormat.ImageSize)
      QelTrace("size dropped frame %d   framesize=%d  m_ulCurrentFrameLength=%d camera=%x\n", m_droppedFrameCount,
               m_settings.StreamFormat.ImageSize, m_currentFrameLength, m_camera);
    else if (m_droppedFrameCount == 1 || m_droppedFrameCount % 30 == 0)
      QelTrace("dropped frame %d   bufflen=%d  camera=%x\n", m_droppedFrameCount, m_currentFrameLength, m_camera);
    // The back buffer is cleared, so the next frame does not start over the rejected frame's
    // bytes.
    if (m_frameBuffers[m_backIndex]) m_frameBuffers[m_backIndex]->ClearFrameBuffer();
  }
  // Reset in every case, so the next payload lands at offset 0.
  m_currentFrameLength = 0;
}

void CUSBIsoRequestDirector::ProcessPacket(const UCHAR* data, ULONG length) {
  // Packets shorter than the 4-byte header, or with an unknown first byte, are ignored and leave
  // the frame state as it was.
  if (!data || length < 4) return;
  bool newFrame = data[0] == kNewFrame0 && data[1] == kNewFrame1;
  if (!newFrame && data[0] != kContinuation) {
    QelTrace("frame is not complete\n");
    return;
  }
  // A trailer needs at least 8 bytes: the mark at length-4 and three equal bytes after it. A
  // 1023-byte packet with a trailer gives a payload of 1015, copied from byte 4; without one it
  // gives 1019.
  bool trailer = length >= 8 && data[length - 4] == kTrailerMark && data[length - 3] == data[length - 2] &&
                 data[length - 2] == data[length - 1];
  ULONG payload = length - (trailer ? 8 : 4);
  if (newFrame) {
    if (m_currentFrameLength) QelTrace("New video frame with outstanding bytes   bytes = %d\n", m_currentFrameLength);
    // A new-frame header discards any partial count, so its payload overwrites the back buffer
    // from offset 0.
    m_currentFrameLength = 0;
  }
  bool copyFailed = false;
  CUSBIsoFrameBuffer* back = m_frameBuffers[m_backIndex];
  if (payload) {
    if (!back || back->CopyFromFrame(m_currentFrameLength, data + 4, payload, FALSE) != payload) copyFailed = true;
  }
  // The length advances even after a failed copy; EndFrame then drops the frame.
  m_currentFrameLength += payload;
  // A frame ends on a trailer or on a copy failure; a failure without a trailer passes status 0,
  // which never equals kGoodFrame.
  if (trailer || copyFailed) EndFrame(copyFailed, trailer ? data[length - 1] : 0);
}
