// Texts between Java strings and the native API, in the platform's own charset both ways (the
// one quvjapi resolves once, TEXT_CHARSET), and the fixed-width field rules: a field of W bytes
// holds at most W-1 bytes and its zero byte; a value is cut to the longest prefix of whole
// characters that fits, a text that names something is refused when it does not fit.
#ifndef QUVWJAPI_TEXT_H
#define QUVWJAPI_TEXT_H

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "bridge/scoped.h"

// What turning Java data into native data came to. They must stay apart: a request with a text
// missing because the heap ran out must never reach the archive as if the text were null, nor a
// text changed on its way.
enum class Conversion : uint8_t {
    Made,        // everything made; a null Java value made as "absent"
    NoMemory,    // the process heap could not supply a block; no exception pending
    JniFailed,   // a JNI call failed; its exception is pending
    Unmappable,  // a text holds a character the platform's charset cannot hold; none pending
    DoesNotFit,  // a text that names something is too long for its field, or holds U+0000
};

// How a text goes into a fixed-width field.
enum class Fit : uint8_t {
    Cut,    // a value: the longest prefix of whole characters whose bytes fit W-1
    Whole,  // names an object, a place or a file: cut, it would name another, so it must fit
};

// Where in a request a text was refused, for the rejection line: the record's field and the
// list entry (-1: none). Never the text itself, which may be a credential.
struct TextRefusal {
    const char* field = nullptr;
    int entry = -1;
};

// What every text conversion of one native call looks up, and what is the same each time within
// the call: whether ASCII is ASCII in the platform's charset, the charset itself, quvjapi's
// encoder, and String(byte[], Charset). Each is looked up at its first use and reused for the
// rest of the call; the references are local, given back when this goes, so nothing outlives the
// call. A list of 65,535 entries makes its 850,000 strings with one set of lookups.
class StringLookups {
public:
    // `strict`: a character the charset cannot hold refuses the text (Unmappable); otherwise it
    // becomes the charset's replacement, as the log entry points want it.
    explicit StringLookups(JNIEnv* env, bool strict = true)
        : strict_(strict), apiClass_(env, nullptr), charset_(env, nullptr),
          stringClass_(env, nullptr) {}
    StringLookups(const StringLookups&) = delete;
    StringLookups& operator=(const StringLookups&) = delete;

    // Reads TEXT_ASCII of quvjapi. False with the exception pending when it cannot be had.
    bool Charset(JNIEnv* env);
    // Charset() has succeeded: whether every ASCII character is that one byte in the charset.
    bool ascii() const { return ascii_; }
    bool strict() const { return strict_; }
    // quvjapi and its encodeText(String, int, boolean). False with the exception pending.
    bool Encoder(JNIEnv* env, jclass* type, jmethodID* encode);
    // java/lang/String, String(byte[], Charset) and the charset. False with the exception pending.
    bool StringConstructor(JNIEnv* env, jclass* type, jmethodID* init, jobject* charset);

    // Set by the conversion that refused a text; the frame names it in the rejection line.
    TextRefusal refusal;

private:
    bool strict_;
    bool resolved_ = false;
    bool ascii_ = false;
    ScopedLocalRef<jclass> apiClass_;
    jmethodID encode_ = nullptr;
    ScopedLocalRef<jobject> charset_;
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

// Notes where a text was refused (`made` Unmappable or DoesNotFit) in the running call's
// refusal: the field when given, the list entry when 0 or more.
void NoteRefusal(Conversion made, const char* field, int entry);

// The string in the platform's charset as a zero-terminated heap text in `text`, uncut. A null
// string is Made with no text. Makes no JNI call while an exception is pending (JniFailed then).
// `lookups` carries the lookups to use; without it, the current call's.
Conversion JavaStringToText(JNIEnv* env, jstring string, HeapText* text,
                            StringLookups* lookups = nullptr);

// A new String from the `length` bytes at `text`, decoded from the platform's charset (bytes it
// cannot read become its replacement character). Returns null when an exception is pending,
// before or after.
jstring TextToJavaString(JNIEnv* env, const char* text, std::size_t length,
                         StringLookups* lookups = nullptr);

// As TextToJavaString, for a caller that knows no exception is pending (one JNI call fewer
// for each of a list's strings). Null, with the exception pending, when it cannot be made.
jstring NewJavaString(JNIEnv* env, const char* text, std::size_t length,
                      StringLookups* lookups = nullptr);

// Puts the string's text into a zeroed field of `width` bytes by `fit`: at most width-1 bytes,
// the last byte left zero. A null string leaves the field as it is; so does a failure, and a
// text that does not fit may leave bytes in it (the request is refused then anyway).
Conversion PutTextField(JNIEnv* env, jstring string, char* field, std::size_t width, Fit fit,
                        StringLookups* lookups = nullptr);

// A new String from a text field: up to its zero byte, or all `width` bytes if it has none.
// Returns null when an exception is pending.
jstring TakeTextField(JNIEnv* env, const char* field, std::size_t width,
                      StringLookups* lookups = nullptr);

#endif  // QUVWJAPI_TEXT_H
