/*
 * held.h - variables and strings a native holds while it works, released when the native
 * is left early. A native can be left in the middle: script code it calls (an object's
 * toString while joining) may raise an error, and under an execution budget any engine
 * allocation may end the run. What it made until then would be lost; held here, it is
 * freed on the way out, and release() hands it on instead when the native gets to return.
 */
#ifndef GAME_NATIVES_HELD_H
#define GAME_NATIVES_HELD_H

#include <vector>
#include <ferite.h>

class HeldVariable {
public:
    HeldVariable(FeriteScript *script, FeriteVariable *variable) : script_(script), variable_(variable) {}
    ~HeldVariable()
    {
        if (variable_ != NULL)
            ferite_variable_destroy(script_, variable_);
    }
    HeldVariable(const HeldVariable &) = delete;
    HeldVariable &operator=(const HeldVariable &) = delete;

    FeriteVariable *get() const { return variable_; }
    FeriteVariable *release()
    {
        FeriteVariable *variable = variable_;
        variable_ = NULL;
        return variable;
    }

private:
    FeriteScript *script_;
    FeriteVariable *variable_;
};

class HeldStrings {
public:
    explicit HeldStrings(FeriteScript *script) : script_(script) {}
    ~HeldStrings()
    {
        for (FeriteString *string : strings_)
            ferite_str_destroy(script_, string);
    }
    HeldStrings(const HeldStrings &) = delete;
    HeldStrings &operator=(const HeldStrings &) = delete;

    void add(FeriteString *string) { strings_.push_back(string); }
    const std::vector<FeriteString *> &all() const { return strings_; }

private:
    FeriteScript *script_;
    std::vector<FeriteString *> strings_;
};

#endif
