#include "platform/host/live/handover.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/host/machine.h"

namespace host::live {

bool HandOver::Prepare(uint16_t width, uint16_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    pending_.Bytes.assign(PictureBytes(width, height), 0);
    spare_.assign(pending_.Bytes.size(), 0);
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(pending_.Bytes);
    std::vector<uint8_t>().swap(spare_);
    width_ = height_ = 0;
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

void HandOver::Publish(const uint8_t* frame, size_t size, uint16_t bytesPerLine, int wait) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    CopyPicture(frame, size, width_, height_, bytesPerLine, pending_.Bytes.data());
    pending_.Width = width_;
    pending_.Height = height_;
    pending_.Wait = wait;
    ++pending_.Generation;
    // Cleared under the lock: a request made after this copy stays set.
    signals_.fetch_and(~(unsigned)FrameWanted, std::memory_order_relaxed);
  }
  published_.notify_all();
  if (OnPublish) OnPublish();
}

bool HandOver::TakeWithin(Frame& shown, int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (milliseconds > 0) {
    published_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                        [&] { return pending_.Generation != shown.Generation; });
  }
  if (pending_.Generation == shown.Generation) return false;
  // The newest frame moves to the display; the buffer it gives back is
  // filled by the next publication.
  if (shown.Bytes.size() != pending_.Bytes.size()) shown.Bytes.swap(spare_);
  std::swap(pending_, shown);
  pending_.Generation = shown.Generation;
  return true;
}

}  // namespace host::live
