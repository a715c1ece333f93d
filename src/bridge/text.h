// Texts between Java strings and the native API: the platform's default encoding both ways,
// and the fixed-width field rule (a field of W bytes holds at most W-1 bytes and its zero byte).
#ifndef QUVWJAPI_TEXT_H
#define QUVWJAPI_TEXT_H

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "bridge/scoped.h"

// What turning Java data into native data came to. The three must stay apart: a request with a
// text missing because the heap ran out must never reach the archive as if the text were null.
enum class Conversion : uint8_t {
    Made,       // everything made; a null Java value made as "absent"
    NoMemory,   // the process heap could not supply a block; no exception pending
    JniFailed,  // a JNI call failed; its exception is pending
};

// What every text conversion of one native call looks up, and what is the same each time within
// the call: getBytes() of java/lang/String, and the class with its constructor from bytes. Each
// is looked up at its first use and reused for the rest of the call; the class is a local
// reference, given back when this goes, so nothing outlives the call. A list of 65,535 entries
// makes its 850,000 strings with one lookup instead of three each.
class StringLookups {
public:
    explicit StringLookups(JNIEnv* env) : stringClass_(env, nullptr) {}
    StringLookups(const StringLookups&) = delete;
    StringLookups& operator=(const StringLookups&) = delete;

    // getBytes() of the string's class. Null with the exception pending when it cannot be had.
    jmethodID GetBytes(JNIEnv* env, jstring string);
    // java/lang/String and String(byte[]). False with the exception pending when either fails.
    bool StringConstructor(JNIEnv* env, jclass* type, jmethodID* init);

private:
    jmethodID getBytes_ = nullptr;
    ScopedLocalRef<jclass> stringClass_;
    jmethodID init_ = nullptr;
};

// The lookups of the native call running on this thread, shared by every conversion of that
// call however deep it sits: an entry point's CallFrame makes its own current for as long as it
// lives, and the one before comes back after it (there is none outside a call). A conversion
// given no lookups takes these, or makes its own when no call is running.
StringLookups* CurrentLookups();

class CurrentLookupsScope {
public:
    explicit CurrentLookupsScope(StringLookups* lookups);
    ~CurrentLookupsScope();
    CurrentLookupsScope(const CurrentLookupsScope&) = delete;
    CurrentLookupsScope& operator=(const CurrentLookupsScope&) = delete;

private:
    StringLookups* before_;
};

// The lookups a conversion uses: the ones it was given, else the running call's, else its own,
// made for this conversion alone.
class LookupsInUse {
public:
    LookupsInUse(JNIEnv* env, StringLookups* given);
    StringLookups* get() { return used_; }

private:
    StringLookups own_;
    StringLookups* used_;
};

// The string's getBytes() as a zero-terminated heap text in `text`. A null string is Made with
// no text. Makes no JNI call while an exception is pending (JniFailed then). `lookups` carries
// the lookups to use; without it, the current call's.
Conversion JavaStringToText(JNIEnv* env, jstring string, HeapText* text,
                            StringLookups* lookups = nullptr);

// A new String from the `length` bytes at `text` (String(byte[]): the default encoding).
// Returns null when an exception is pending, before or after.
jstring TextToJavaString(JNIEnv* env, const char* text, std::size_t length,
                         StringLookups* lookups = nullptr);

// As TextToJavaString, for a caller that knows no exception is pending (one JNI call fewer
// for each of a list's strings). Null, with the exception pending, when it cannot be made.
jstring NewJavaString(JNIEnv* env, const char* text, std::size_t length,
                      StringLookups* lookups = nullptr);

// Copies at most width-1 bytes of the string's text into a zeroed field of `width` bytes; the
// last byte is never written. A null string leaves the field as it is, and so does a failure.
Conversion PutTextField(JNIEnv* env, jstring string, char* field, std::size_t width,
                        StringLookups* lookups = nullptr);

// A new String from a text field: up to its zero byte, or all `width` bytes if it has none.
// Returns null when an exception is pending.
jstring TakeTextField(JNIEnv* env, const char* field, std::size_t width,
                      StringLookups* lookups = nullptr);

#endif  // QUVWJAPI_TEXT_H
