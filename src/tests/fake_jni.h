// A JNI environment of our own, for native tests of the bridge's helpers without a JVM.
//
// It holds fake classes (fields by name and signature), objects, Strings and arrays, and hands
// out local references as distinct handles that are never reused, so that it can count the
// live ones, keep their peak, and tell a reference used after DeleteLocalRef, or deleted twice,
// from a good one. Like a checked-JNI VM it records as a violation every call other than those
// JNI allows while an exception is pending, a field ID used on an object of another class or
// through the wrong accessor, and an index past an array's end.
//
// Strings hold bytes, one character each (Latin-1): a byte from 0x80 up is a character outside
// ASCII, and quvjapi's encoder, which the fake stands in for too, cannot encode the byte 0xFF.
//
// Only the functions the helpers and the bridge's JNI_OnLoad call are provided; any other slot of the table stops the test
// with the function's name. Any provided call can be made to fail (null result, exception
// pending), as an exhausted Java heap would.
#ifndef QUVWJAPI_FAKE_JNI_H
#define QUVWJAPI_FAKE_JNI_H

#include <jni.h>

#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace fakejni {

struct Class;
struct Object;

// What a field holds: an int, a short, a boolean or an object (null included).
using Value = std::variant<jint, jshort, jboolean, Object*>;

struct FieldId {
    const Class* owner;
    std::string name;
    std::string signature;
};

struct MethodId {
    const Class* owner;
    std::string name;
    std::string signature;
};

struct Object {
    Class* type = nullptr;                 // null for the object a jclass stands for
    Class* asClass = nullptr;              // set on that object
    std::map<std::string, Value> fields;   // by name: what was set, or preset by the test
    std::vector<Object*> elements;         // an object array's elements
    std::vector<jbyte> bytes;              // a byte array's elements
    std::string text;                      // a String's bytes; a Throwable's message
};

struct Class {
    std::string name;                      // as FindClass spells it: "java/lang/String", "[B"
    const Class* super = nullptr;
    std::deque<FieldId> fields;            // a jfieldID points at one of these
    std::deque<MethodId> methods;
    std::deque<FieldId> statics;           // static fields; their values in self.fields
    std::deque<MethodId> staticMethods;
    Object self;                           // what a jclass refers to

    bool IsA(const Class* other) const;    // this class or one of its superclasses
};

// The object's set fields in name order, e.g. `lValue=-3 szName="rec1" szNote=null usCount=7`;
// Strings are quoted, other objects show their class. What a test compares written elements by.
std::string Describe(const Object* object);

class Env {
public:
    Env();
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    JNIEnv* jni() { return &hook_.jni; }
    // The VM whose GetEnv gives jni(), as JNI_OnLoad is handed it; its other functions stop the
    // test with their name.
    JavaVM* vm() { return &vmHook_.vm; }

    // ---- the world the helpers see ----
    // A class with instance fields given as (name, signature); FindClass knows it by name.
    Class* DefineClass(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& fields,
                       const Class* super = nullptr);
    Object* New(Class* type);
    Object* NewObjectArray(std::size_t length);  // all elements null
    Object* NewString(const std::string& bytes);
    // com/torvane/quv/quvjapi, which the fake defines with the statics the text conversions
    // read; `fields` are added to its instance fields.
    Class* ApiClass(const std::vector<std::pair<std::string, std::string>>& fields);
    // Whether quvjapi says ASCII is ASCII in the platform's charset (true unless set): false
    // sends every text through its encoder and String(byte[], Charset).
    void SetAsciiCharset(bool ascii);
    // A reference the caller holds, as a native method's arguments are: not counted among the
    // live local references the helpers made.
    jobject Argument(Object* object);
    // A static field of the class named (defined, without instance fields, if it is not yet),
    // holding `value`: Natives.VERSION, say.
    void SetStatic(const std::string& className, const std::string& name,
                   const std::string& signature, const Value& value);
    // java/lang/System, with getProperty answering from `properties` (null for any other name).
    void DefineSystem(const std::map<std::string, std::string>& properties);

    // ---- faults ----
    // The nth call of `function` (a slot name, e.g. "NewObjectV"; 1 = the next) from now
    // returns null with an exception of `exceptionClass` pending.
    void FailCall(const std::string& function, int nth, const std::string& exceptionClass);
    // Leaves an exception pending, as an earlier failed call would.
    void Raise(const std::string& exceptionClass, const std::string& message = "");
    // The pending exception's class and message ("" when none is pending).
    std::string Pending() const;

    // ---- findings ----
    int LiveRefs() const { return live_; }  // made by calls and not yet deleted
    int PeakRefs() const { return peak_; }  // the most live at once since ResetPeak
    void ResetPeak() { peak_ = live_; }
    const std::vector<std::string>& Violations() const { return violations_; }
    int Calls(const std::string& function) const;
    int AllCalls() const { return allCalls_; }
    // The characters of Strings handed out by Get(String|StringUTF)Chars and not yet released.
    std::size_t Borrowed() const { return borrowed_.size(); }

private:
    friend struct Table;

    struct Hook {
        JNIEnv jni;
        Env* owner;
    };
    struct VmHook {
        JavaVM vm;
        Env* owner;
    };
    struct Ref {
        Object* target;
        bool live;
        bool argument;
    };
    struct Fault {
        int countdown;
        std::string exceptionClass;
    };

    static Env& Of(JNIEnv* env) { return *reinterpret_cast<Hook*>(env)->owner; }

    // Counts the call and checks it against a pending exception. Returns false when this call
    // is to fail: the exception is then pending.
    bool Enter(const char* function, bool allowedWhilePending = false);
    void Violation(const std::string& what);
    jobject MakeRef(Object* object, bool argument = false);
    // The entry a handle stands for, live or deleted; null when it is not a handle of ours.
    Ref* Find(jobject ref);
    // The object a reference stands for; null for a null reference. An unknown or deleted
    // reference is a violation.
    Object* Resolve(jobject ref, const char* function);
    // As Resolve, and a null reference is a violation too.
    Object* Need(jobject ref, const char* function);
    Class* ClassOf(jclass ref, const char* function);
    // The field for an accessor of `signature` on `object`; null, after recording a violation,
    // when the ID is not one of ours, has another signature, or belongs to another class.
    const FieldId* FieldFor(Object* object, jfieldID id, const char* signature,
                            const char* function);
    Class* Named(const std::string& name);
    Object* Throwable(const std::string& exceptionClass, const std::string& message);

    JNINativeInterface_ table_;
    Hook hook_;
    std::map<std::string, std::unique_ptr<Class>> classes_;
    std::deque<Object> objects_;
    std::vector<Ref> refs_;
    Object* pending_ = nullptr;
    std::map<std::string, Fault> faults_;
    std::map<std::string, int> calls_;
    std::vector<std::string> violations_;
    int live_ = 0;
    int peak_ = 0;
    int allCalls_ = 0;
    Class* string_;
    Class* byteArray_;
    Class* objectArray_;
    Class* api_;                           // com/torvane/quv/quvjapi, with its text statics
    Object* charset_;                      // its TEXT_CHARSET
    Class* system_ = nullptr;              // java/lang/System, once defined
    std::map<std::string, std::string> properties_;
    std::list<std::vector<char>> borrowed_;  // characters handed out, until released
    JNIInvokeInterface_ invoke_;
    VmHook vmHook_;
};

}  // namespace fakejni

#endif  // QUVWJAPI_FAKE_JNI_H
