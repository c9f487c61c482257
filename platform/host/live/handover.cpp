#include "platform/host/live/handover.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace host::live {

void HandOver::Publish(const uint8_t* frame, size_t size, uint16_t width, uint16_t height,
                       uint16_t bytesPerLine, int wait) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t total = (size_t)height * bytesPerLine;
    pending_.Bytes.resize(total);
    size_t copied = std::min(total, size);
    std::memcpy(pending_.Bytes.data(), frame, copied);
    std::memset(pending_.Bytes.data() + copied, 0, total - copied);
    pending_.Width = width;
    pending_.Height = height;
    pending_.BytesPerLine = bytesPerLine;
    pending_.Wait = wait;
    ++pending_.Generation;
    // Cleared under the lock: a request made after this copy stays set.
    signals_.fetch_and(~(unsigned)FrameWanted, std::memory_order_relaxed);
  }
  published_.notify_all();
  if (OnPublish) OnPublish();
}

bool HandOver::Take(Frame& shown) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.Generation == shown.Generation) return false;
  // The newest frame moves to the display; the old buffer is reused by the
  // next publication.
  std::swap(pending_, shown);
  pending_.Generation = shown.Generation;
  return true;
}

bool HandOver::TakeWithin(Frame& shown, int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  published_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                      [&] { return pending_.Generation != shown.Generation; });
  if (pending_.Generation == shown.Generation) return false;
  std::swap(pending_, shown);
  pending_.Generation = shown.Generation;
  return true;
}

}  // namespace host::live
