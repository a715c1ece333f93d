#include "bridge/text.h"

#include <cstring>
#include <utility>

namespace {

thread_local StringLookups* current = nullptr;

constexpr char kApiClass[] = "com/torvane/quv/quvjapi";

// Texts up to this many bytes become Strings from a copy on the stack; every text field fits.
constexpr std::size_t kShortText = 320;

// Where a string's encoded bytes are: in the String itself, when it is ASCII and ASCII is ASCII
// in the platform's charset (copied straight out of it, no call back into Java), or in an array
// that quvjapi's encoder made.
struct Encoded {
    explicit Encoded(JNIEnv* env) : bytes(env, nullptr) {}
    ScopedLocalRef<jbyteArray> bytes;  // null: the String's own characters
    jsize length = 0;                  // how many bytes go out
};

// The string in the platform's charset; with `limit` at 0 or more, the longest prefix of whole
// characters whose bytes fit it. Unmappable when a character cannot be held and the lookups are
// strict.
Conversion Encode(JNIEnv* env, jstring string, jint limit, StringLookups* lookups,
                  Encoded* out) {
    if (!lookups->Charset(env)) return Conversion::JniFailed;
    if (lookups->ascii()) {
        const jsize chars = env->GetStringLength(string);
        // Modified UTF-8 takes exactly one byte for U+0001 to U+007F and more for any other
        // character, U+0000 included: equal lengths mean ASCII, where one character is one byte.
        if (env->GetStringUTFLength(string) == chars) {
            out->length = limit >= 0 && chars > limit ? limit : chars;
            return Conversion::Made;
        }
    }
    jclass api = nullptr;
    jmethodID encode = nullptr;
    if (!lookups->Encoder(env, &api, &encode)) return Conversion::JniFailed;
    out->bytes.reset(static_cast<jbyteArray>(env->CallStaticObjectMethod(
        api, encode, string, limit, lookups->strict() ? JNI_TRUE : JNI_FALSE)));
    if (env->ExceptionCheck()) return Conversion::JniFailed;
    if (!out->bytes) return Conversion::Unmappable;
    out->length = env->GetArrayLength(out->bytes.get());
    return Conversion::Made;
}

// Copies the encoded bytes to `to`, which has room for one byte more: a String's own characters
// come out with a zero byte after them.
void CopyEncoded(JNIEnv* env, jstring string, const Encoded& encoded, char* to) {
    if (encoded.bytes) {
        env->GetByteArrayRegion(encoded.bytes.get(), 0, encoded.length, reinterpret_cast<jbyte*>(to));
    } else {
        env->GetStringUTFRegion(string, 0, encoded.length, to);
    }
}

bool IsAscii(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0 || byte >= 0x80) return false;
    }
    return true;
}

}  // namespace

StringLookups* CurrentLookups() { return current; }

void NoteRefusal(Conversion made, const char* field, int entry) {
    if (current == nullptr) return;
    if (made != Conversion::Unmappable && made != Conversion::DoesNotFit) return;
    if (field != nullptr) current->refusal.field = field;
    if (entry >= 0) current->refusal.entry = entry;
}

CurrentLookupsScope::CurrentLookupsScope(StringLookups* lookups) : before_(current) {
    current = lookups;
}

CurrentLookupsScope::~CurrentLookupsScope() { current = before_; }

LookupsInUse::LookupsInUse(JNIEnv* env, StringLookups* given)
    : own_(env), used_(given != nullptr ? given : current != nullptr ? current : &own_) {}

bool StringLookups::Charset(JNIEnv* env) {
    if (resolved_) return true;
    if (!apiClass_) apiClass_.reset(env->FindClass(kApiClass));
    if (!apiClass_) return false;
    jfieldID id = env->GetStaticFieldID(apiClass_.get(), "TEXT_ASCII", "Z");
    if (id == nullptr) return false;
    ascii_ = env->GetStaticBooleanField(apiClass_.get(), id) == JNI_TRUE;
    resolved_ = true;
    return true;
}

bool StringLookups::Encoder(JNIEnv* env, jclass* type, jmethodID* encode) {
    if (encode_ == nullptr) {
        if (!Charset(env)) return false;
        encode_ = env->GetStaticMethodID(apiClass_.get(), "encodeText", "(Ljava/lang/String;IZ)[B");
        if (encode_ == nullptr) return false;
    }
    *type = apiClass_.get();
    *encode = encode_;
    return true;
}

bool StringLookups::StringConstructor(JNIEnv* env, jclass* type, jmethodID* init,
                                      jobject* charset) {
    if (init_ == nullptr) {
        if (!Charset(env)) return false;
        if (!charset_) {
            jfieldID id = env->GetStaticFieldID(apiClass_.get(), "TEXT_CHARSET",
                                                "Ljava/nio/charset/Charset;");
            if (id == nullptr) return false;
            charset_.reset(env->GetStaticObjectField(apiClass_.get(), id));
        }
        if (!stringClass_) stringClass_.reset(env->FindClass("java/lang/String"));
        if (!stringClass_) return false;
        init_ = env->GetMethodID(stringClass_.get(), "<init>", "([BLjava/nio/charset/Charset;)V");
        if (init_ == nullptr) return false;
    }
    *type = stringClass_.get();
    *init = init_;
    *charset = charset_.get();
    return true;
}

Conversion JavaStringToText(JNIEnv* env, jstring string, HeapText* text, StringLookups* lookups) {
    text->reset();
    if (env->ExceptionCheck()) return Conversion::JniFailed;
    if (string == nullptr) return Conversion::Made;
    LookupsInUse use(env, lookups);
    Encoded encoded(env);
    const Conversion made = Encode(env, string, -1, use.get(), &encoded);
    if (made != Conversion::Made) return made;
    const auto length = static_cast<std::size_t>(encoded.length);
    HeapText heap(static_cast<char*>(ProcessHeapAlloc(length + 1)));
    if (!heap) return Conversion::NoMemory;
    // One copy, straight into the heap text.
    CopyEncoded(env, string, encoded, heap.get());
    if (env->ExceptionCheck()) return Conversion::JniFailed;
    heap.get()[length] = '\0';
    *text = std::move(heap);
    return Conversion::Made;
}

jstring TextToJavaString(JNIEnv* env, const char* text, std::size_t length,
                         StringLookups* lookups) {
    if (env->ExceptionCheck()) return nullptr;
    return NewJavaString(env, text, length, lookups);
}

jstring NewJavaString(JNIEnv* env, const char* text, std::size_t length, StringLookups* lookups) {
    LookupsInUse use(env, lookups);
    if (!use.get()->Charset(env)) return nullptr;
    if (use.get()->ascii() && length < kShortText && IsAscii(text, length)) {
        // ASCII is modified UTF-8 as it stands: one JNI call, no array.
        char copy[kShortText];
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        return env->NewStringUTF(copy);
    }
    const jsize n = static_cast<jsize>(length);
    ScopedLocalRef<jbyteArray> bytes(env, env->NewByteArray(n));
    if (!bytes) return nullptr;
    env->SetByteArrayRegion(bytes.get(), 0, n, reinterpret_cast<const jbyte*>(text));
    jclass stringClass = nullptr;
    jmethodID init = nullptr;
    jobject charset = nullptr;
    if (!use.get()->StringConstructor(env, &stringClass, &init, &charset)) return nullptr;
    // Null exactly when the String could not be made, its exception pending. Bytes the charset
    // cannot read become its replacement: decoding never refuses.
    return static_cast<jstring>(env->NewObject(stringClass, init, bytes.get(), charset));
}

Conversion PutTextField(JNIEnv* env, jstring string, char* field, std::size_t width, Fit fit,
                        StringLookups* lookups) {
    if (env->ExceptionCheck()) return Conversion::JniFailed;
    if (string == nullptr) return Conversion::Made;
    LookupsInUse use(env, lookups);
    const auto room = static_cast<jsize>(width - 1);
    Encoded encoded(env);
    const Conversion made = Encode(env, string, fit == Fit::Cut ? room : -1, use.get(), &encoded);
    if (made != Conversion::Made) return made;
    if (encoded.length > room) return Conversion::DoesNotFit;  // a name, uncut
    // At most room bytes, and the zero byte a String's own characters bring lands at most on the
    // field's last byte, which is zero already.
    CopyEncoded(env, string, encoded, field);
    if (env->ExceptionCheck()) return Conversion::JniFailed;
    // A name with U+0000 in it would name only what comes before.
    if (fit == Fit::Whole && std::memchr(field, 0, static_cast<std::size_t>(encoded.length)) != nullptr) {
        return Conversion::DoesNotFit;
    }
    return Conversion::Made;
}

jstring TakeTextField(JNIEnv* env, const char* field, std::size_t width,
                      StringLookups* lookups) {
    return TextToJavaString(env, field, strnlen(field, width), lookups);
}
