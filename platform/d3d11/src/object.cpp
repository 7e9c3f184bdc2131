#include "object.h"

#include "device.h"

namespace zr::d3d11 {
namespace {

std::atomic<uint64_t> g_nextUid{1};

}  // namespace

TrackedObject::TrackedObject(Device* device) : uid_(g_nextUid.fetch_add(1)), device_(device) {
  if (device_) {
    device_->AddRefPrivate();
    device_->Register(this);
  }
}

TrackedObject::~TrackedObject() {
  if (device_) {
    device_->Unregister(this);
    device_->ReleasePrivate();
  }
}

}  // namespace zr::d3d11
