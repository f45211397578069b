// Native classes with odata handles, objects built without constructors, members
// attached by the host, class variables and class registration rules.
#include "harness.h"

namespace {

// Adds classes, methods and class variables from C++ to scripts that are already compiled, then
// lets each script use them and compares what it says. Handle is the main example: its natives
// keep a C++ struct behind an object's odata, and its native destructor frees that struct.
// register_handle() has to run after compile() and before execute(), and it sets the global class
// pointer the natives check against. Other cases extend script classes, fill objects member by
// member, try names already in use, and close a reference cycle from the host.
struct Handle {
    long value;
};

// Counts destructor runs and not freed structs, so an object made with `new Handle()`, which has
// no struct, counts too. The cases that check it set it to 0 before executing.
int g_destroyed = 0;
// Belongs to the script most recently given to register_handle(), which overwrites it each time.
FeriteClass *g_handle_class = nullptr;

// The constructor speaks so that the expected output shows whether it ran: an object made by
// ferite_build_object has n = 5 but says nothing.
const char *THING =
    "class Thing {\n"
    "    number n = 5;\n"
    "    constructor() { Test.say(\"constructor ran\"); }\n"
    "    function show() { return \"n=\" + .n; }\n"
    "}\n";

FeriteClass *find_class(FeriteScript *script, const char *path)
{
    FeriteNamespaceBucket *b = ferite_find_namespace(script, script->mainns, path, FENS_CLS);
    // The lookup asks for classes only, which is what makes the cast of the bucket's data valid.
    // An unknown path gives null.
    return b ? static_cast<FeriteClass *>(b->data) : nullptr;
}

FE_NATIVE_FUNCTION(handle_open)
{
    CHECK(FE_CONTAINER_TO_CLASS == g_handle_class, "a static method's container is its class");
    double value = 0;
    ferite_get_parameters(params, 1, &value);
    // Building runs no constructor, so the native fills in the object's state itself before
    // handing it to the script.
    FeriteVariable *v = ferite_build_object(script, FE_CONTAINER_TO_CLASS);
    VAO(v)->odata = new Handle{static_cast<long>(value)};
    // The label is attached to this one object and is not declared by the class; the script reads
    // it as a.label.
    ferite_object_set_var(script, VAO(v), "label",
                          ferite_create_string_variable_from_ptr(script, "label", "lamp", 0, 0, FE_STATIC));
    FE_RETURN_VAR(v);
}

FE_NATIVE_FUNCTION(handle_value)
{
    FeriteObject *self = FE_CONTAINER_TO_OBJECT;
    CHECK(self->klass == g_handle_class, "the object's klass");
    CHECK_EQ(std::string(self->name), std::string("Handle"), "the object's class name");
    // An object the script made with `new Handle()` never went through open(), so its odata is
    // null and it reports -1.
    FE_RETURN_LONG(self->odata ? static_cast<Handle *>(self->odata)->value : -1);
}

// Builds from the class of self, as a method returning a new instance of its own class does.
FE_NATIVE_FUNCTION(handle_twin)
{
    FeriteObject *self = FE_CONTAINER_TO_OBJECT;
    FeriteVariable *v = ferite_build_object(script, self->klass);
    // The twin gets a struct of its own, so both destructors can delete theirs. Ten times the
    // value tells the two apart: 5 gives 50.
    VAO(v)->odata = new Handle{static_cast<Handle *>(self->odata)->value * 10};
    FE_RETURN_VAR(v);
}

FE_NATIVE_FUNCTION(handle_destructor)
{
    delete static_cast<Handle *>(FE_CONTAINER_TO_OBJECT->odata);
    // After the delete, odata is cleared so that nothing can reach the freed struct through the
    // object. Deleting a null odata, as for `new Handle()`, does nothing.
    FE_CONTAINER_TO_OBJECT->odata = nullptr;
    g_destroyed++;
    FE_RETURN_VOID;
}

void add_method(FeriteScript *script, FeriteClass *klass, const char *name, FeriteNativeFunction fn,
                const char *signature, int is_static)
{
    // The function is created first and then attached to the class. `is_static` decides what the
    // native gets as its container: the class when set, the object when not.
    FeriteFunction *f = ferite_create_external_function(script, name, fn, signature);
    CHECK(f && ferite_register_class_function(script, klass, f, is_static), std::string("registering method ") + name);
}

FeriteClass *register_handle(FeriteScript *script)
{
    // A null parent name makes the class extend Obj, which handles() checks.
    g_handle_class = ferite_register_inherited_class(script, script->mainns, "Handle", nullptr);
    CHECK(g_handle_class != nullptr, "registering class Handle");
    // Adding methods needs a class, so a failed registration stops here; callers test the result
    // before adding more to it.
    if (!g_handle_class) return nullptr;
    add_method(script, g_handle_class, "open", handle_open, "n", FE_TRUE);
    add_method(script, g_handle_class, "value", handle_value, "", FE_FALSE);
    add_method(script, g_handle_class, "twin", handle_twin, "", FE_FALSE);
    // The name is what ties this native to the end of an object's life: the script never calls it,
    // yet g_destroyed goes up.
    add_method(script, g_handle_class, "destructor", handle_destructor, "", FE_FALSE);
    return g_handle_class;
}

void handles()
{
    FeriteScript *script = compile(
        "object a = Handle.open(5);\n"
        "object b = Handle.open(8);\n"
        "object c = new Handle();\n"
        "Test.say(\"\" + a.value() + \" \" + b.value() + \" \" + c.value() + \" \" + a.label + \" \" + a.twin().value());\n"
        "a = null;\n");
    FeriteClass *klass = register_handle(script);
    g_destroyed = 0;
    CHECK_EQ(execute(script), std::string("5 8 -1 lamp 50\n"), "what the script says");
    CHECK(klass && klass->parent == find_class(script, "Obj"), "a class registered with parent NULL extends Obj");
    // b and c are still held by the script's variables when execution ends, so the count can only
    // be checked after the script is deleted.
    ferite_script_delete(script);
    // Four objects: the two opened ones, the one made with new, and the temporary twin of a.
    CHECK_EQ(g_destroyed, 4, "native destructors run by the time the script is deleted");
}

FE_NATIVE_FUNCTION(make_thing)
{
    // The new object is returned as it is, so the script gets a Thing whose constructor never ran.
    return ferite_build_object(script, find_class(script, "Thing"));
}

FE_NATIVE_FUNCTION(make_tag)
{
    FeriteObject *o = nullptr;
    ferite_get_parameters(params, 1, &o);
    // The member's name comes from the argument "tag" and not from the variable, which is called
    // "x".
    CHECK(ferite_object_set_var(script, o, "tag", ferite_create_string_variable_from_ptr(script, "x", "green", 0, 0, FE_STATIC)),
          "attaching tag");
    // Setting the same name again replaces the value, so "red" is read back below and not "green".
    CHECK(ferite_object_set_var(script, o, "tag", ferite_create_string_variable_from_ptr(script, "x", "red", 0, 0, FE_STATIC)),
          "attaching tag a second time");
    // A name the class declares is written in place: show() reads the same n and gives n=6
    // afterwards.
    CHECK(ferite_object_set_var(script, o, "n", ferite_create_number_long_variable(script, "n", 6, FE_STATIC)),
          "setting the declared n");
    FeriteVariable *tag = ferite_object_get_var(script, o, "tag");
    // The pointer got back is only read and not released, as the object still owns the member.
    CHECK(tag && F_VAR_TYPE(tag) == F_VAR_STR && std::string(FE_STR2PTR(tag)) == "red", "ferite_object_get_var(tag)");
    CHECK(ferite_object_get_var(script, o, "missing") == nullptr, "ferite_object_get_var of an unknown name");
    FE_RETURN_VOID;
}

FE_NATIVE_FUNCTION(read_tag)
{
    FeriteObject *o = nullptr;
    ferite_get_parameters(params, 1, &o);
    FeriteVariable *tag = ferite_object_get_var(script, o, "tag");
    // Falls back to "(none)" both when the member is absent and when it is not a string, so the
    // script gets a string in either case.
    std::string text = tag && F_VAR_TYPE(tag) == F_VAR_STR ? FE_STR2PTR(tag) : "(none)";
    FE_RETURN_VAR(ferite_create_string_variable_from_ptr(script, "r", text.c_str(), text.size(), 0, FE_ALLOC));
}

// A tag belongs to the object it was attached to and not to Thing: t first says red, then blue
// once the script assigns it, while a fresh u has none. "constructor ran" appears once, for u,
// since t was built by the native.
void built_objects()
{
    std::string source = std::string(THING) +
                         "object t = Make.thing();\n"
                         "object u;\n"
                         "Make.tag(t);\n"
                         "Test.say(t.show() + \" \" + t.tag);\n"
                         "t.tag = \"blue\";\n"
                         "Test.say(Make.read(t));\n"
                         "u = new Thing();\n"
                         "Test.say(Make.read(u));\n";
    FeriteScript *script = compile(source.c_str());
    FeriteNamespace *make = add_namespace(script, "Make");
    add_native(script, make, "thing", make_thing, "");
    add_native(script, make, "tag", make_tag, "o");
    add_native(script, make, "read", read_tag, "o");
    CHECK_EQ(execute(script), std::string("n=6 red\nblue\nconstructor ran\n(none)\n"), "what the script says");
    ferite_script_delete(script);
}

// h.grow(a) appends the handle's value to a, in the caller's array; h.fail() raises.
FE_NATIVE_FUNCTION(handle_grow)
{
    FeriteVariable *value = ferite_create_number_long_variable(
        script, "v", static_cast<Handle *>(FE_CONTAINER_TO_OBJECT->odata)->value, FE_ALLOC);
    // Uses the current size as the index, which appends. The insert leaves `value` with the
    // native, so it is released next.
    ferite_uarray_insert(script, VAUA(params[0]), VAUA(params[0])->size, value, nullptr);
    ferite_variable_destroy(script, value);
    FE_RETURN_VOID;
}

FE_NATIVE_FUNCTION(handle_fail)
{
    // Number 5 is what the handler reads as err.num; the script skips the Test.say that follows
    // the call.
    ferite_error(script, 5, "handle %ld failed", static_cast<Handle *>(FE_CONTAINER_TO_OBJECT->odata)->value);
    FE_RETURN_VOID;
}

// Native methods called on an object in a local, again and again, as hosts' objects are:
// an array argument is changed in its caller's variable only, an error unwinds the call,
// and each receiver is let go of once nothing holds it.
void native_methods_on_locals()
{
    FeriteScript *script = compile(
        "object h = Handle.open(4);\n"
        "array shared = [1], alias;\n"
        "number i;\n"
        "for (i = 0; i < 3; i++) {\n"
        "    alias = shared;\n"
        "    h.grow(alias);\n"
        "}\n"
        "Test.say(\"\" + shared + \" \" + alias);\n"
        "for (i = 0; i < 2; i++) {\n"
        "    monitor { h.fail(); Test.say(\"not reached\"); } handle { Test.say(\"caught \" + err.num); }\n"
        "}\n"
        "for (i = 0; i < 2; i++) {\n"
        "    h = Handle.open(i + 7);\n"
        "    Test.say(\"\" + h.value() + \" \" + h.twin().value());\n"
        "}\n");
    FeriteClass *klass = register_handle(script);
    // grow and fail are added only here, on top of the methods register_handle() gives the class.
    if (klass) {
        add_method(script, klass, "grow", handle_grow, "a", FE_FALSE);
        add_method(script, klass, "fail", handle_fail, "", FE_FALSE);
    }
    g_destroyed = 0;
    // alias is set back to shared in each round and so ends with one 4, not three, while shared
    // stays [ 1 ].
    CHECK_EQ(execute(script),
             std::string("[ 1 ] [ 1, 4 ]\ncaught 5\ncaught 5\n7 70\n8 80\n"),
             "what the script says");
    ferite_script_delete(script);
    // Five objects in all: the first handle with 4, the handles with 7 and 8, and their twins with
    // 70 and 80. A lower count means one was kept, a higher one that a destructor ran twice.
    CHECK_EQ(g_destroyed, 5, "every handle let go of, once");
}

// The registered value is the starting value for each object: a.count becomes 9 while b and a
// newly opened handle keep 3, and only a's name gains the "!". The static total is held once by
// the class, so 10 + 1 gives 11.
void class_variables()
{
    FeriteScript *script = compile(
        "object a = Handle.open(1);\n"
        "object b = new Handle();\n"
        "a.count = 9;\n"
        "a.name = a.name + \"!\";\n"
        "Handle.total = Handle.total + 1;\n"
        "Test.say(\"\" + a.count + \" \" + b.count + \" \" + Handle.open(2).count);\n"
        "Test.say(a.name + \" \" + b.name);\n"
        "Test.say(\"\" + Handle.total);\n");
    FeriteClass *klass = register_handle(script);
    if (klass) {
        // The last argument chooses the kind: 0 gives each object its own copy, 1 makes a single
        // static one. Registration comes before execution, so objects made by the script already
        // have these members.
        CHECK(ferite_register_class_variable(script, klass, "count",
                                             ferite_create_number_long_variable(script, "count", 3, FE_STATIC), 0),
              "registering count");
        CHECK(ferite_register_class_variable(script, klass, "name",
                                             ferite_create_string_variable_from_ptr(script, "name", "h", 0, 0, FE_STATIC), 0),
              "registering name");
        CHECK(ferite_register_class_variable(script, klass, "total",
                                             ferite_create_number_long_variable(script, "total", 10, FE_STATIC), 1),
              "registering the static total");
    }
    CHECK_EQ(execute(script), std::string("9 3 3\nh! h\n11\n"), "what the script says");
    ferite_script_delete(script);
}

void inherited_from_script_class()
{
    std::string source = std::string(THING) +
                         "object s = Sub.make();\n"
                         "Test.say(s.show() + \" \" + Sub.isSubclassOfClass(Thing) + \" \" + (s instanceof Sub));\n";
    FeriteScript *script = compile(source.c_str());
    FeriteClass *sub = ferite_register_inherited_class(script, script->mainns, "Sub", "Thing");
    CHECK(sub && sub->parent == find_class(script, "Thing"), "Sub's parent is Thing");
    // The lambda takes the place of FE_NATIVE_FUNCTION and names its second parameter as the
    // container macro expects. The container is Sub, so the object built is a Sub, and it still
    // gets n = 5 from its parent Thing without a constructor call.
    if (sub)
        add_method(script, sub, "make", [](FeriteScript *script, void *__container__, FeriteObject *, FeriteFunction *,
                                           FeriteVariable **) { return ferite_build_object(script, FE_CONTAINER_TO_CLASS); },
                   "", FE_TRUE);
    CHECK_EQ(execute(script), std::string("n=5 1 true\n"), "what the script says");
    ferite_script_delete(script);
}

FE_NATIVE_FUNCTION(describe_self)
{
    FeriteObject *self = FE_CONTAINER_TO_OBJECT;
    // The object's name is that of its class, so this gives "a Thing".
    std::string text = std::string("a ") + self->name;
    FE_RETURN_VAR(ferite_create_string_variable_from_ptr(script, "r", text.c_str(), text.size(), 0, FE_ALLOC));
}

// Both "constructor ran" lines come before the final one because the second object is created
// while the argument of Test.say is still being put together. The registered extra starts at 40 in
// each object, so t's becomes 41 and the new one's stays 40.
void script_class_extended()
{
    std::string source = std::string(THING) +
                         "object t = new Thing();\n"
                         "t.extra = t.extra + 1;\n"
                         "Test.say(t.describe() + \" \" + t.show() + \" \" + t.extra + \" \" + (new Thing()).extra);\n";
    FeriteScript *script = compile(source.c_str());
    FeriteClass *thing = find_class(script, "Thing");
    CHECK(thing != nullptr, "class Thing is found");
    if (thing) {
        add_method(script, thing, "describe", describe_self, "", FE_FALSE);
        CHECK(ferite_register_class_variable(script, thing, "extra",
                                             ferite_create_number_long_variable(script, "extra", 40, FE_STATIC), 0),
              "registering Thing.extra");
        // A name the script class already declares must be refused, and the declared n keeps its
        // 5.
        CHECK(!ferite_register_class_variable(script, thing, "n",
                                              ferite_create_number_long_variable(script, "n", 1, FE_STATIC), 0),
              "registering over the declared Thing.n");
    }
    CHECK_EQ(execute(script), std::string("constructor ran\nconstructor ran\na Thing n=5 41 40\n"), "what the script says");
    ferite_script_delete(script);
}

FE_NATIVE_FUNCTION(next_event)
{
    FeriteNamespace *own = FE_CONTAINER_TO_NS;
    CHECK_EQ(std::string(own->name), std::string("Events"), "a namespace function's container");
    // The two lookups reach the same namespace in different ways: a plain name starting from the
    // function's own namespace, and a dotted path starting from the main one.
    FeriteNamespaceBucket *b = ferite_find_namespace(script, own, "KeyEvent", FENS_CLS);
    FeriteNamespaceBucket *p = ferite_find_namespace(script, script->mainns, "Events.Peer", FENS_CLS);
    // If either class is missing the script gets a null object, before anything has been built
    // that would need releasing.
    if (!b || !p) FE_RETURN_NULL_OBJECT;
    FeriteVariable *event = ferite_build_object(script, static_cast<FeriteClass *>(b->data));
    FeriteVariable *peer = ferite_build_object(script, static_cast<FeriteClass *>(p->data));
    ferite_object_set_var(script, VAO(peer), "sessionID", ferite_create_number_long_variable(script, "sessionID", 77, FE_ALLOC));
    ferite_object_set_var(script, VAO(event), "key", ferite_create_number_long_variable(script, "key", 27, FE_ALLOC));
    // The length of 3 is passed because the text contains a NUL; measured as a C string it would
    // end after "a".
    ferite_object_set_var(script, VAO(event), "data",
                          ferite_create_string_variable_from_ptr(script, "data", "a\0b", 3, 0, FE_ALLOC));
    // The peer is handed over to the event and not destroyed here. Only the event goes back to the
    // script, which reaches the peer as e.peer.
    ferite_object_set_var(script, VAO(event), "peer", peer);
    FE_RETURN_VAR(event);
}

// Each of the 50 rounds replaces the event in e, so earlier events and their peers have to be let
// go of without harming the last one, whose members are then read and changed.
void record_objects()
{
    FeriteScript *script = compile(
        "object e;\n"
        "number i;\n"
        "for (i = 0; i < 50; i++) e = Events.next();\n"
        "Test.say(\"\" + e.key + \" \" + e.peer.sessionID + \" \" + Events.length(e.data));\n"
        "e.key = e.key + 1;\n"
        "Test.say(\"\" + e.key);\n");
    FeriteNamespace *events = add_namespace(script, "Events");
    CHECK(ferite_register_inherited_class(script, events, "KeyEvent", nullptr) != nullptr, "registering Events.KeyEvent");
    CHECK(ferite_register_inherited_class(script, events, "Peer", nullptr) != nullptr, "registering Events.Peer");
    add_native(script, events, "next", next_event, "");
    add_native(script, events, "length", [](FeriteScript *script, void *, FeriteObject *, FeriteFunction *,
                                            FeriteVariable **params) -> FeriteVariable * {
        FeriteString *s = nullptr;
        ferite_get_parameters(params, 1, &s);
        // Returns the stored length, so the script sees 3 and can tell that the embedded NUL did
        // not cut the data short.
        FE_RETURN_LONG(s->length);
    }, "s");
    CHECK_EQ(execute(script), std::string("27 77 3\n28\n"), "what the script says");
    ferite_script_delete(script);
}

// A class name must be free among all kinds of names in its namespace: the list covers a
// namespace, a class, a global, a function, the built-in Obj and the harness's Test. The same name
// in two namespaces is fine, as Fresh shows in Engine and at the top level.
void taken_names()
{
    FeriteScript *script = compile(
        "namespace Engine { number x = 1; class Inner { } }\n"
        "class Thing { }\n"
        "global { number g; }\n"
        "function top() { }\n"
        "Test.say(\"ran\");\n");
    FeriteNamespaceBucket *engine = ferite_find_namespace(script, script->mainns, "Engine", FENS_NS);
    const char *taken[] = {"Engine", "Thing", "g", "top", "Obj", "Test"};
    for (const char *name : taken)
        CHECK(ferite_register_inherited_class(script, script->mainns, name, nullptr) == nullptr,
              std::string("registering class ") + name + " over a name in use");
    if (engine) {
        FeriteNamespace *ns = static_cast<FeriteNamespace *>(engine->data);
        // x is a variable and Inner a class of Engine, so the same rule is checked inside a nested
        // namespace.
        CHECK(ferite_register_inherited_class(script, ns, "x", nullptr) == nullptr, "class Engine.x");
        CHECK(ferite_register_inherited_class(script, ns, "Inner", nullptr) == nullptr, "class Engine.Inner");
        CHECK(ferite_register_inherited_class(script, ns, "Fresh", nullptr) != nullptr, "class Engine.Fresh");
    }
    CHECK(ferite_register_inherited_class(script, script->mainns, "Fresh", nullptr) != nullptr, "class Fresh");
    CHECK(ferite_register_inherited_class(script, script->mainns, "Fresh", nullptr) == nullptr, "class Fresh again");
    // An unknown parent name is an error; it does not fall back to Obj as a null parent does.
    CHECK(ferite_register_inherited_class(script, script->mainns, "Orphan", "NoSuchClass") == nullptr,
          "class with an unknown parent");
    // The refused registrations must leave the script fit to run.
    CHECK_EQ(execute(script), std::string("ran\n"), "what the script says");
    ferite_script_delete(script);
}

// The host hangs its second argument on the first.
FE_NATIVE_FUNCTION(attach_pair)
{
    // Attaches a duplicate because the parameter itself still belongs to the caller. The duplicate
    // refers to the same object, which is what lets the member close a cycle.
    ferite_object_set_var(script, VAO(params[0]), "pair", ferite_duplicate_variable(script, "pair", params[1]));
    FE_RETURN_VOID;
}

// A closure holding nothing the collector follows is left out of its
// collections until the host attaches an object to it, closing a cycle.
void cycle_through_attached_member()
{
    // After the attach, p.other leads to the closure and the closure's pair leads back to p, so
    // once both variables are null only the cycle keeps the two alive. The 30000 objects, all kept
    // in filler, are there to make the collector run during the loop.
    FeriteScript *script = compile(
        "class Pair { object other; destructor() { Test.say(\"pair destroyed\"); } }\n"
        "class Plain { number n; }\n"
        "object c = closure { return 1; };\n"
        "object p = new Pair();\n"
        "array filler;\n"
        "number i;\n"
        "p.other = c;\n"
        "Host.attach(c, p);\n"
        "c = null;\n"
        "p = null;\n"
        "for (i = 0; i < 30000; i++) filler[] = new Plain();\n"
        "Test.say(\"filled\");\n");
    FeriteNamespace *host = add_namespace(script, "Host");
    add_native(script, host, "attach", attach_pair, "oo");
    // The order matters: "pair destroyed" before "filled" shows that the cycle was collected while
    // the script ran, and not only when the script was deleted.
    CHECK_EQ(execute(script), std::string("pair destroyed\nfilled\n"), "what the script says");
    ferite_script_delete(script);
}

}  // namespace

void add_object_cases(Cases &cases)
{
    cases.push_back({"objects/odata handles with native methods and destructor", handles});
    cases.push_back({"objects/built without constructor, members attached", built_objects});
    cases.push_back({"objects/class variables per object and static", class_variables});
    cases.push_back({"objects/native methods called on an object in a local", native_methods_on_locals});
    cases.push_back({"objects/registered class extending a script class", inherited_from_script_class});
    cases.push_back({"objects/class names already in use refused", taken_names});
    cases.push_back({"objects/native method and field added to a script class", script_class_extended});
    cases.push_back({"objects/record objects filled by a namespace native", record_objects});
    cases.push_back({"objects/a cycle closed by a member attached to a closure", cycle_through_attached_member});
}
