/*
 * Exchanges raw bytes with a numbered serial port. Open comes first, as sending and receiving fail
 * while open_ is false. SendAndReceive does a write, a fixed pause and one read, while Send and
 * Receive do the two halves separately. Reads take just what is already queued, so a caller of
 * Receive has to allow time for an answer.
 */
#include "CSerial.h"

#include "platform/clock.h"

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {
constexpr uint32_t kBaudRate = 115200;
constexpr uint32_t kWriteTimeoutMs = 1000;
constexpr uint32_t kReadTimeoutMs = 2000;
constexpr uint32_t kReplyPauseMs = 200;
}  // namespace

HRESULT CSerial::Open(int portNumber) {
  if (open_) return S_OK;
  if (!port_.open(portNumber)) return kToolFailure;
  if (const wchar_t* failed_step = port_.configure(kBaudRate)) {
    // The port stays usable with whatever settings were applied.
    std::wprintf(L"%ls", failed_step);
    std::fflush(stdout);
  }
  open_ = true;
  return S_OK;
}

size_t CSerial::WriteBytes(const char* data, int length) {
  size_t written = 0;
  for (int i = 0; i < length; ++i) {
    // Written one byte at a time, so kWriteTimeoutMs applies to each byte and not to the whole
    // buffer.
    written += port_.write(reinterpret_cast<const uint8_t*>(data + i), 1, kWriteTimeoutMs);
  }
  return written;
}

size_t CSerial::ReadBytes(std::string& buffer, size_t maximum) {
  buffer.clear();
  const size_t waiting = port_.queued();
  if (waiting == 0) return 0;
  // Takes the smaller of the two sizes: with 3000 bytes queued and a maximum of 1024, 1024 are
  // asked for.
  std::vector<uint8_t> bytes(waiting < maximum ? waiting : maximum);
  const size_t count = port_.read(bytes.data(), bytes.size(), kReadTimeoutMs);
  buffer.assign(reinterpret_cast<const char*>(bytes.data()), count);
  return count;
}

HRESULT CSerial::SendAndReceive(const char* data, int length, std::string& reply) {
  if (!open_ || data == nullptr || length < 0) return kToolFailure;
  if (WriteBytes(data, length) < 2) return kToolFailure;
  platform::sleep_ms(kReplyPauseMs);
  std::string received;
  // Fewer than 2 bytes count as no answer, and reply keeps its old content.
  if (ReadBytes(received, 1024) < 2) return kToolFailure;
  reply = received;
  return S_OK;
}

HRESULT CSerial::Send(const char* data, int length) {
  if (!open_ || length < 0 || (data == nullptr && length > 0)) return kToolFailure;
  // Success needs the full length written, unlike SendAndReceive, which goes on from 2 bytes.
  return WriteBytes(data, length) == static_cast<size_t>(length) ? S_OK : kToolFailure;
}

HRESULT CSerial::Receive(std::string& reply) {
  if (!open_) return kToolFailure;
  std::string received;
  if (ReadBytes(received, 2048) < 2) return kToolFailure;
  reply = received;
  return S_OK;
}

int CSerial::Close() {
  if (open_) port_.close();
  open_ = false;
  return 1;
}

void CSerial::Release() { delete this; }
