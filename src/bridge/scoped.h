// Owners for the temporaries of one entry point, so that every path gives them back.
#ifndef QUVWJAPI_SCOPED_H
#define QUVWJAPI_SCOPED_H

#include <jni.h>

#include <cstddef>
#include <memory>

#include "process_heap.h"

struct ProcessHeapDeleter {
    void operator()(void* block) const { ProcessHeapFree(block); }
};

// A zero-terminated text on the process heap.
using HeapText = std::unique_ptr<char, ProcessHeapDeleter>;
// A buffer on the process heap.
using HeapBuffer = std::unique_ptr<unsigned char, ProcessHeapDeleter>;

inline HeapBuffer AllocHeapBuffer(std::size_t size) {
    return HeapBuffer(static_cast<unsigned char*>(ProcessHeapAlloc(size)));
}

// A buffer the library reads or fills in place during the call (location option 1). In the
// 64-bit bridge a large one lies where the library's process maps it too.
inline HeapBuffer AllocContentBuffer(std::size_t size) {
#ifdef QUV_REMOTE_API
    return HeapBuffer(static_cast<unsigned char*>(ProcessHeapAllocShared(size)));
#else
    return AllocHeapBuffer(size);
#endif
}

// A JNI local reference, deleted when the scope ends. DeleteLocalRef is allowed while an
// exception is pending, so the destructor is safe on every path.
template <typename T>
class ScopedLocalRef {
public:
    ScopedLocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
    ~ScopedLocalRef() { reset(); }
    ScopedLocalRef(ScopedLocalRef&& other) noexcept : env_(other.env_), ref_(other.release()) {}
    ScopedLocalRef& operator=(ScopedLocalRef&& other) noexcept {
        if (this != &other) {
            reset(other.release());
            env_ = other.env_;
        }
        return *this;
    }
    ScopedLocalRef(const ScopedLocalRef&) = delete;
    ScopedLocalRef& operator=(const ScopedLocalRef&) = delete;

    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    T release() {
        T ref = ref_;
        ref_ = nullptr;
        return ref;
    }
    void reset(T ref = nullptr) {
        if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
        ref_ = ref;
    }

private:
    JNIEnv* env_;
    T ref_;
};

// Sets a pending exception aside for the scope, so that what the archive has committed still
// reaches Java through calls that are not allowed while one is pending; when the scope ends it
// is raised again. An exception raised inside the scope goes on instead: it says that the
// delivery itself failed.
class ScopedExceptionAside {
public:
    explicit ScopedExceptionAside(JNIEnv* env) : env_(env), pending_(env->ExceptionOccurred()) {
        if (pending_ != nullptr) env_->ExceptionClear();
    }
    ~ScopedExceptionAside() {
        if (pending_ == nullptr) return;
        if (!env_->ExceptionCheck()) env_->Throw(pending_);
        env_->DeleteLocalRef(pending_);
    }
    ScopedExceptionAside(const ScopedExceptionAside&) = delete;
    ScopedExceptionAside& operator=(const ScopedExceptionAside&) = delete;

private:
    JNIEnv* env_;
    jthrowable pending_;
};

#endif  // QUVWJAPI_SCOPED_H
