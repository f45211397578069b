// A script: its namespaces, the objects and code it made, its error state,
// and the machine that runs it.
#pragma once
#include <set>
#include <unordered_map>
#include <string>
#include <vector>
#include "code.h"
#include "gc.h"
#include "rt.h"

namespace fe {

struct Handler {
    int frame;           // index of the frame that set it
    const Ins *target;
    Value *sp;           // operand stack height to restore
};

// What few frames have; a frame with none of them is left the short way.
enum : uint8_t {
    FR_RECIPIENT = 1,   // recipient: the block passed with `using`
    FR_EXTRA = 2,       // extraArgs: arguments beyond the parameters of a varargs function
    FR_CTOR = 4,        // ctorObj: constructors called by `new`, the object being made
    FR_CLOSURE = 8,     // closureObj: closures, the closure object, held while its body runs
    FR_HEAP_REFS = 16,  // heapRefs: by-reference parameters bound to object fields
    FR_HANDLERS = 32,   // handlerBase: the frame has set a handler (monitor)
    FR_OPEN_CELLS = 64, // closures share a by-reference parameter through an open cell (vm.h)
};

struct Frame {
    const Ins *pc;       // next instruction
    Value *base;         // locals; parameters first
    Proto *proto;
    Func *fn;
    Value self;
    ClosureData *closure;
    int argc;
    uint8_t rare;        // FR_*: which of the fields below hold something
    Obj *recipient;
    Arr *extraArgs;
    Obj *ctorObj;
    Obj *closureObj;
    int heapRefs;
    int handlerBase;     // handlers.size() when the frame set its first handler
    Obj *block() const { return (rare & FR_RECIPIENT) ? recipient : nullptr; }
    Arr *extra() const { return (rare & FR_EXTRA) ? extraArgs : nullptr; }
};

// The machine's call frames: a fixed block, because a vector would construct
// and check capacity on every call, and nothing may move while a frame runs.
class FrameStack {
public:
    FrameStack() = default;
    FrameStack(const FrameStack &) = delete;
    FrameStack &operator=(const FrameStack &) = delete;
    ~FrameStack() { delete[] frames_; }
    void reserve(size_t n)
    {
        delete[] frames_;
        frames_ = new Frame[n];
        n_ = 0;
    }
    FE_INLINE size_t size() const { return n_; }
    FE_INLINE bool empty() const { return n_ == 0; }
    FE_INLINE Frame &back() { return frames_[n_ - 1]; }
    Frame &operator[](size_t i) { return frames_[i]; }
    const Frame &operator[](size_t i) const { return frames_[i]; }
    // The new frame's fields are the caller's to fill.
    FE_INLINE Frame &push() { return frames_[n_++]; }
    void push_back(const Frame &f) { frames_[n_++] = f; }
    FE_INLINE void pop_back() { n_--; }
    void clear() { n_ = 0; }
    Frame *begin() { return frames_; }
    Frame *end() { return frames_ + n_; }
    const Frame *begin() const { return frames_; }
    const Frame *end() const { return frames_ + n_; }

private:
    Frame *frames_ = nullptr;
    size_t n_ = 0;
};

// Thrown to unwind C++ code when a script error is raised; the details are in the script.
struct ScriptError {};
// Thrown to end a run at once, past every handler of the script.
struct RunHalted {};
// The instruction budget ran out.
struct BudgetExhausted : RunHalted {};
// The host asked the script to stop (ferite_script_stop): the run ends without an error,
// or with the host's message when it gave one (ferite_script_abort).
struct ScriptStopped : RunHalted {};

struct Script : FeriteScript {
    Namespace *main = nullptr;
    Heap heap;
    std::string fileName;
    std::string mainDir;
    std::string errorLog;
    std::string warnings;
    bool compileFailed = false;
    bool executed = false;
    bool compiling = true;
    bool nativeError = false;       // ferite_error was called during a native
    FeriteVariable *errVar = nullptr;
    Func *start = nullptr;          // the main body, run by ferite_script_execute
    Class *objClass = nullptr, *errorClass = nullptr, *closureClass = nullptr;
    std::vector<Proto *> protos;
    std::vector<Func *> funcs;
    std::vector<Class *> classes;
    std::vector<Namespace *> namespaces;
    std::vector<FeriteNamespaceBucket *> buckets;
    std::set<std::string> loadedFiles;
    std::vector<std::string> searchPaths;
    std::vector<Obj *> pendingFree;
    std::vector<std::string> callerFileStack;
    std::set<std::string> lineGlobals;   // the globals console lines declared (console_line.cpp)
    // The string literals compiled, one string per text, each holding a reference:
    // keys written as the same literal anywhere are then the same string, which an
    // array's search compares by address before by bytes.
    std::unordered_map<std::string, Str *> literals;
    Value missingTarget = mkVoid();  // what attribute_missing gave an assignment to a missing member

    // the machine
    Value *stack = nullptr;
    Value *stackEnd = nullptr;
    Value *sp = nullptr;
    FrameStack frames;
    std::vector<Handler> handlers;
    int heapRefs = 0;               // references into objects held on the stack
    unsigned long budget = 0;
    unsigned long executedIns = 0;
    volatile sig_atomic_t stopRequested = 0;
    const char *volatile abortMessage = nullptr;
};

// Counts one turn against a script's budget (only called when it has one): true
// once its instructions or the memory allowance are spent.
inline bool budgetSpent(Script *s)
{
    return ++s->executedIns > s->budget || s->heap.overdrawn;
}

Script *scriptNew(const std::string &fileName);
std::string dumpBytecode(Script *s);
void scriptDelete(Script *s);

// Errors: appends "Error: <msg>" to the log, fills `err`, and throws ScriptError.
[[noreturn]] void raise(Script *s, int num, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// raise, with a note on a line of its own after the message: the report of an
// uncaught error shows it, while err.str holds the message alone.
[[noreturn]] void raiseNoted(Script *s, const std::string &note, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// The same without throwing, for natives and compile-time reports.
void recordError(Script *s, int num, const std::string &msg);
void warn(Script *s, const std::string &msg);

// Runs a function to completion on the script's machine. `self` is the
// container; args are consumed. Returns the result (a new reference).
Value callFunction(Script *s, Func *f, Value self, Value *args, int argc, Obj *block);
// Whether the C stack has no room for another nested run of the machine (or
// nested compile), and the same as the catchable "Stack level too deep"
// (cstack.cpp).
bool cStackLow();
void checkNesting(Script *s);
// Picks the overload of a chain that accepts the arguments, or null.
Func *pickOverload(Func *chain, const Value *args, int argc);
// The method of that name that accepts the arguments, searched in the class
// and then its parents as a call searches it, or null. Whatever the engine
// calls by name (hash, toString, method_missing, attribute_missing, a static
// constructor) is chosen this way, so it is never entered with arguments
// that its parameters do not take.
Func *methodFor(Class *c, uint32_t sym, bool isStatic, const Value *args, int argc);
std::string argTypeList(const Value *args, int argc);

// Frees objects whose count reached zero; runs their destructors first.
void drainPending(Script *s);

// Conversions and operators used by the machine and the natives.
std::string toText(Script *s, const Value &v);
size_t formatInt(char *buf, long v);   // buf holds at least 21 bytes; no NUL is written

// A value's text for joining to a string: a string's own bytes, an integer's
// digits without an allocation, anything else converted.
struct TextPiece {
    const char *data;
    size_t size;
    TextPiece(Script *s, const Value &v);

private:
    char digits_[24];
    std::string text_;
};
std::string quotedText(Script *s, const Value &v);
const char *typeName(const Value &v);
bool truthy(const Value &v);
Value defaultFor(int typeKw);
void assign(Script *s, Value &dst, const Value &src);
Value objectToString(Script *s, Obj *o, const char *name);
// An element's value read by its key (a new reference): an object is named by the key.
Value keyedElement(const Elem &e);

// Compilation (compile_decl.cpp, which drives compile_{stmt,expr,func}.cpp): compiles a
// file or a string into the script. Reading the file is source_file.cpp's.
bool compileFile(Script *s, const std::string &path, bool isMain);
bool readSourceFile(const std::string &path, std::string &out, std::string &why);
bool compileSource(Script *s, const std::string &src, const std::string &file, bool fromFile,
                   bool isMain, Func **entry);
// Compiles a console line into the script (console_line.cpp); its entry runs the line.
bool compileLine(Script *s, const std::string &src, const std::string &name, Func **entry);
// The namespaces every script has (builtins.cpp).
void registerBuiltins(Script *s);
void registerConsole(Script *s);

}  // namespace fe
