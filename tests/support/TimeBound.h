#pragma once

// Whether this is an AddressSanitizer build: GCC says so with
// __SANITIZE_ADDRESS__, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define NORVELLE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVELLE_ADDRESS_SANITIZER 1
#endif
#endif

// Bounds on time that catch a run-away (a quadratic scan, a hang), not a
// speed target: loosened in sanitizer builds, which run several times slower.
constexpr int timeBound(int milliseconds)
{
#if defined(NORVELLE_ADDRESS_SANITIZER)
    return milliseconds * 5;
#else
    return milliseconds;
#endif
}
