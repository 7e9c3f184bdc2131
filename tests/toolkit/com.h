// An owning interface pointer for tests: releases its reference when it goes.
#pragma once

#include <utility>

namespace zr::test {

template <typename T>
class Com {
 public:
  Com() = default;
  Com(const Com& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Com& operator=(const Com& o) {
    Com tmp(o);
    std::swap(p_, tmp.p_);
    return *this;
  }
  ~Com() { Reset(); }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Where a call returning a new reference writes it; drops the one held before.
  T** Put() {
    Reset();
    return &p_;
  }
  // Put() for calls that return an interface as void**.
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  T* Get() const { return p_; }
  // Hands the reference over to the caller, who releases it.
  T* Detach() { return std::exchange(p_, nullptr); }
  T* operator->() const { return p_; }
  // The pointer's address, for the calls that take an array of one.
  T* const* Addr() const { return &p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace zr::test
