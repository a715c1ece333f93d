// The machine-dependent part of jni.h for Windows, as a Windows JVM calls native methods:
// entry points exported from the DLL, __stdcall on 32-bit Windows (x64 has one calling
// convention, which the compiler keeps whatever JNICALL says), and the widths of the JNI integer
// types, which are those of both: long is 32 bits on Windows, x64 too.
//
// The Windows builds put this folder on the include path in place of the JDK's platform folder,
// so the jni.h of any JDK finds this file. win32/jni_abi_check.h, included first into every
// Windows translation unit, stops the build when a different jni_md.h was taken.
#ifndef QUVWJAPI_WIN32_JNI_MD_H
#define QUVWJAPI_WIN32_JNI_MD_H

#define QUVWJAPI_WIN32_JNI_MD 1

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif  // QUVWJAPI_WIN32_JNI_MD_H
