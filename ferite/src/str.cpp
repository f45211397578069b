// Counted byte strings. The bytes follow the header in one allocation, so a
// string costs one malloc; a string held only once may grow in place, which
// keeps `s += x` in a loop linear.
#include <cstdlib>
#include "memory.h"
#include "script.h"

namespace fe {

FE_HOT Str *strNewCap(size_t cap)
{
    if (memoryBudgeted()) allowanceChargeString(cap);
    memoryTake("a string", sizeof(Str) + cap + 1);
    Str *s = static_cast<Str *>(std::malloc(sizeof(Str) + cap + 1));
    if (!s) outOfMemory("a string", sizeof(Str) + cap + 1);
    s->length = 0;
    s->encoding = 0;
    s->data = reinterpret_cast<char *>(s + 1);
    s->data[0] = 0;
    s->refcount = 1;
    s->capacity = static_cast<uint32_t>(cap);
    s->hashv = 0;
    return s;
}

FE_HOT Str *strNew(const char *data, size_t len)
{
    Str *s = strNewCap(len);
    if (len) std::memcpy(s->data, data, len);
    s->data[len] = 0;
    s->length = static_cast<unsigned>(len);
    return s;
}

Str *strFromStd(const std::string &s) { return strNew(s.data(), s.size()); }

FE_HOT void strFree(Str *s)
{
    memoryGive(sizeof(Str) + s->capacity + 1);
    std::free(s);
}

uint32_t hashBytes(const char *data, size_t len)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; i++) h = (h ^ static_cast<uint8_t>(data[i])) * 16777619u;
    return h ? h : 1;   // 0 marks a string whose hash is not known yet
}

Str *strConcat(Str *a, const char *b, size_t blen)
{
    if (strAppendInPlace(a, b, blen)) return a;
    Str *s = strJoinRoomy(a, b, blen);
    if (--a->refcount == 0) strFree(a);
    return s;
}

}  // namespace fe
