// The binding's guards: its objects are finalized by C++ alone, a script class
// takes no __gc, the game's classes are read-only, constructors build only new
// objects of their class, and an operator a class lacks is refused.
#include <algorithm>
#include <cstring>

#include <luabind/luabind.hpp>
#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>
#include <luabind/detail/object_rep.hpp>

#include "engine/sandbox/Internal.h"

namespace sandbox::detail {

namespace {

using luabind::detail::class_rep;
using luabind::detail::object_rep;

// What one script class costs outside the state (the binding keeps every class
// until the state closes).
constexpr size_t kClassCharge = 256;

// The shared metatable of the binding's objects: scripts' objects of script
// classes use it too.
void PushInstanceMetatable(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, luabind::detail::class_registry::get_registry(L)->cpp_instance());
}

// The binding's finalizer would look a __finalize up (through a class, or the
// object's own table) and call it, with hooks off. Objects are finalized here
// by their C++ destructors alone, and their charges go back to the cap. The
// object is left without a metatable: a weak table may still hand it out.
// (Aligned as Lua aligns userdata, see Holds below.)
__attribute__((no_sanitize("alignment"))) int ReleaseInstance(lua_State* L) {
    object_rep* object = static_cast<object_rep*>(lua_touserdata(L, 1));
    if (!object || !lua_getmetatable(L, 1)) return 0;
    lua_pop(L, 1);
    Limits* limits = LimitsOf(L);
    if (limits->charged.erase(object)) limits->used -= std::min(limits->used, kObjectCharge);
    object->release_dependency_refs(L);
    object->~object_rep();
    lua_pushnil(L);
    lua_setmetatable(L, 1);
    return 0;
}

bool Derives(const class_rep* cls, const class_rep* from) {
    if (cls == from) return true;
    // A C++ class builds only its own objects; a script class inherits its bases' constructors.
    if (!cls || cls->get_class_type() != class_rep::lua_class) return false;
    for (const class_rep* base : cls->bases())
        if (Derives(base, from)) return true;
    return false;
}

// The object lies in a Lua userdata, aligned to 8 where the binding's type
// asks 16: x86-64 reads it as is, so the sanitizer's alignment check is off
// here, as it is for the binding's own code.
__attribute__((no_sanitize("alignment"))) bool Holds(const object_rep* object, const class_rep* cls) {
    if (!cls) return false;
    if (cls->get_class_type() == class_rep::cpp_class &&
        object->get_instance(cls->classes().get(cls->type())).first)
        return true;
    for (const class_rep* base : cls->bases())
        if (Holds(object, base)) return true;
    return false;
}

// A class's __init (upvalue 1, of the class in upvalue 2) builds the object in
// its first argument. Scripts reach it through the class and could hand it a
// number, a built object or an object of another class: it builds only an
// object of its class (or of a script class derived from it) that holds
// nothing yet, and charges what it builds to the cap.
__attribute__((no_sanitize("alignment"))) int GuardedConstructor(lua_State* L) {
    const class_rep* cls = static_cast<const class_rep*>(lua_touserdata(L, lua_upvalueindex(2)));
    object_rep* object = luabind::detail::get_instance(L, 1);
    if (!object || !Derives(object->crep(), cls) || Holds(object, object->crep()))
        return luaL_error(L, "__init builds a new object only when its class is called");
    Limits* limits = LimitsOf(L);
    if (limits->used + kObjectCharge > kScriptLine) return luaL_error(L, "not enough memory");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (Holds(object, object->crep()) && limits->charged.insert(object).second) limits->used += kObjectCharge;
    return lua_gettop(L);
}

bool KeepsBindingOperator(const char* name) { return !strcmp(name, "__eq") || !strcmp(name, "__tostring"); }

// The shared metatable's operators. The binding's dispatch asserts that its
// first operand is one of its objects and, for an operator the class lacks,
// raises over a C++ string it never frees; every bound operator takes the
// object first (v + w, v * 2). So the other order is refused with the error a
// missing operator gets, and the operator is looked up and called here, as
// the binding would, the lack of one refused with the binding's own words.
// Upvalues: the binding's operator, the operator's name.
__attribute__((no_sanitize("alignment"))) int GuardedOperator(lua_State* L) {
    object_rep* object = luabind::detail::get_instance(L, 1);
    if (!object) return luaL_error(L, "No such operator defined");
    const char* name = lua_tostring(L, lua_upvalueindex(2));
    if (KeepsBindingOperator(name)) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        return lua_gettop(L);
    }
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_gettable(L, 1);
    if (lua_isnil(L, -1))
        return luaL_error(L, "class %s: no %s operator defined.", object->crep() ? object->crep()->name() : "?", name);
    lua_insert(L, 1);
    // Unary operators take the object alone.
    if (!strcmp(name, "__unm") || !strcmp(name, "__len")) lua_settop(L, 2);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int RefuseClassChange(lua_State* L) { return luaL_error(L, "the game's classes are read-only"); }

// Script classes cost the state their share outside it.
int ChargedClass(lua_State* L) {
    Limits* limits = LimitsOf(L);
    if (limits->depth > 0 && limits->used + kClassCharge > kScriptLine) return luaL_error(L, "not enough memory");
    limits->used += kClassCharge;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Replaces the C function at key `name` of the table on top with the closure
// of `guard` over it and the given extra upvalue (pushed by push), once.
template <class Push>
void Guard(lua_State* L, const char* name, lua_CFunction guard, Push push) {
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    if (!lua_iscfunction(L, -1) || lua_tocfunction(L, -1) == guard) {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, name);
    lua_insert(L, -2);
    push();
    lua_pushcclosure(L, guard, 2);
    lua_rawset(L, -3);
}

// A script class's table becomes the metatable of each of its objects' own
// tables (the binding builds one, from C, when an object first gets a field),
// and Lua would mark such a table for a __gc found there and run it with hooks
// off, where no budget ends it. So a script class takes any key but that one.
// Upvalue: the binding's __newindex of script classes.
int GuardedScriptClassChange(lua_State* L) {
    size_t size = 0;
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &size) : nullptr;
    if (key && size == 4 && !memcmp(key, "__gc", 4))
        return luaL_error(L, "a script class takes no __gc: the game never runs a script's finalizer");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 0);
    return 0;
}

}  // namespace

// The metatables every object and class of the binding shares: finalizers and
// operators go through the fence. Once per state.
void SealInstances(lua_State* L) {
    static const char* const kOperators[] = {"__add", "__sub", "__mul", "__div", "__mod", "__pow", "__unm",
                                             "__lt",  "__le",  "__eq",  "__call", "__len", "__concat",
                                             "__tostring"};
    PushInstanceMetatable(L);
    // The key stays set: Lua marks an object for finalizing only when its metatable has one.
    lua_pushliteral(L, "__gc");
    lua_pushcfunction(L, ReleaseInstance);
    lua_rawset(L, -3);
    for (const char* name : kOperators) Guard(L, name, GuardedOperator, [&] { lua_pushstring(L, name); });
    lua_pop(L, 1);
    lua_getglobal(L, "class");
    if (lua_iscfunction(L, -1)) {
        lua_pushcclosure(L, ChargedClass, 1);
        lua_setglobal(L, "class");
    } else {
        lua_pop(L, 1);
    }
    // Script classes: the only way, after the guards above, that the binding
    // sets from C a metatable a script's key can reach.
    lua_rawgeti(L, LUA_REGISTRYINDEX, luabind::detail::class_registry::get_registry(L)->lua_class());
    lua_pushliteral(L, "__newindex");
    lua_rawget(L, -2);
    if (lua_iscfunction(L, -1)) {
        lua_pushcclosure(L, GuardedScriptClassChange, 1);
        lua_pushliteral(L, "__newindex");
        lua_insert(L, -2);
        lua_rawset(L, -3);
    } else {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Classes registered since the last call: their constructors go through the
// guard and, the registration done, the game's classes turn read-only.
void SealClasses(lua_State* L, Limits* limits) {
    if (!limits->registry) limits->registry = luabind::detail::class_registry::get_registry(L);
    luabind::detail::class_registry* registry = limits->registry;
    if (!registry || registry->get_classes().size() == limits->sealedClasses) return;
    for (const auto& entry : registry->get_classes()) {
        class_rep* cls = entry.second;
        // Calls find __init in the class's table, scripts reading the class in its default table.
        cls->get_table(L);
        Guard(L, "__init", GuardedConstructor, [&] { lua_pushlightuserdata(L, cls); });
        lua_pop(L, 1);
        cls->get_default_table(L);
        Guard(L, "__init", GuardedConstructor, [&] { lua_pushlightuserdata(L, cls); });
        lua_pop(L, 1);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, registry->cpp_class());
    lua_pushliteral(L, "__newindex");
    lua_pushcfunction(L, RefuseClassChange);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    limits->sealedClasses = registry->get_classes().size();
}

}  // namespace sandbox::detail
