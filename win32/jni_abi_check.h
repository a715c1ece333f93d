// Included before anything else into every translation unit of the Windows build.
//
// A Windows JVM calls a native method as __stdcall, with the Win32 sizes of the JNI types. The
// jni_md.h of another platform compiles without a word into cdecl entry points that the JVM
// would call with a broken stack, so the build stops here unless jni.h took ours
// (win32/include/jni_md.h) and JNICALL really is __stdcall.
#ifndef QUVWJAPI_JNI_ABI_CHECK_H
#define QUVWJAPI_JNI_ABI_CHECK_H

#include <jni.h>

#include <type_traits>

#if !defined(_WIN32) || defined(_WIN64)
#error "the Windows build of the bridge is for 32-bit Windows only"
#endif

#ifndef QUVWJAPI_WIN32_JNI_MD
#error "jni.h took a jni_md.h other than win32/include/jni_md.h"
#endif

namespace quvwjapi_abi_check {

void JNICALL Probe(JNIEnv*, jobject);

static_assert(std::is_same<decltype(&Probe), void(__stdcall*)(JNIEnv*, jobject)>::value,
              "JNICALL must be __stdcall: a Windows JVM leaves it to the native method to pop its arguments");
static_assert(!std::is_same<void(__stdcall*)(), void(__cdecl*)()>::value,
              "the compiler tells __stdcall from __cdecl");
static_assert(std::is_same<jint, long>::value && sizeof(jint) == 4, "jint is a 32-bit long");
static_assert(std::is_same<jlong, long long>::value && sizeof(jlong) == 8, "jlong is long long");
static_assert(std::is_same<jbyte, signed char>::value, "jbyte is signed char");

}  // namespace quvwjapi_abi_check

#endif  // QUVWJAPI_JNI_ABI_CHECK_H
