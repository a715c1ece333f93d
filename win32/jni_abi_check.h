// Included before anything else into every translation unit of the Windows builds.
//
// A 32-bit Windows JVM calls a native method as __stdcall, with the Win32 sizes of the JNI
// types; a 64-bit one with x64's only convention, and the same sizes (LLP64: long stays 32
// bits). The jni_md.h of another platform compiles without a word into entry points of other
// widths (a 64-bit jint on x64 Linux's) or, on i686, cdecl entry points that the JVM would call
// with a broken stack, so the build stops here unless jni.h took ours (win32/include/jni_md.h)
// and it says what a Windows JVM does.
#ifndef QUVWJAPI_JNI_ABI_CHECK_H
#define QUVWJAPI_JNI_ABI_CHECK_H

#include <jni.h>

#include <type_traits>

#ifndef _WIN32
#error "the Windows builds of the bridge are for Windows only"
#endif

#ifndef QUVWJAPI_WIN32_JNI_MD
#error "jni.h took a jni_md.h other than win32/include/jni_md.h"
#endif

namespace quvwjapi_abi_check {

#ifdef _WIN64
static_assert(sizeof(void*) == 8, "a 64-bit build");
static_assert(sizeof(long) == 4, "LLP64: long is 32 bits on 64-bit Windows");
#else
static_assert(sizeof(void*) == 4, "a 32-bit build");
void JNICALL Probe(JNIEnv*, jobject);

static_assert(std::is_same<decltype(&Probe), void(__stdcall*)(JNIEnv*, jobject)>::value,
              "JNICALL must be __stdcall: a Windows JVM leaves it to the native method to pop its arguments");
static_assert(!std::is_same<void(__stdcall*)(), void(__cdecl*)()>::value,
              "the compiler tells __stdcall from __cdecl");
#endif
static_assert(std::is_same<jint, long>::value && sizeof(jint) == 4, "jint is a 32-bit long");
static_assert(std::is_same<jlong, long long>::value && sizeof(jlong) == 8, "jlong is long long");
static_assert(std::is_same<jbyte, signed char>::value, "jbyte is signed char");
static_assert(sizeof(jsize) == 4, "jsize is a jint");

}  // namespace quvwjapi_abi_check

#endif  // QUVWJAPI_JNI_ABI_CHECK_H
