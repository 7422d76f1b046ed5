// The mvt_-prefixed twin of a generic public name: the same function (or
// constant) at the same address under a name no other SM library uses.
// Written in the file that defines the name, since an alias must name a
// definition of its own translation unit; the header's declaration of the
// twin must have the same type, or the compiler refuses the alias.
#pragma once

#define MVT_PREFIXED_ALIAS(name) extern "C" __typeof__(name) mvt_##name __attribute__((alias(#name)));
